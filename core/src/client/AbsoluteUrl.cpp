#include "client/AbsoluteUrl.h"

#include <algorithm>
#include <cctype>

namespace revura::client
{
namespace
{

bool isSchemeChar (char c)
{
    return std::isalnum (static_cast<unsigned char> (c)) != 0 || c == '+' || c == '-' || c == '.';
}

std::string lowerCase (std::string_view text)
{
    std::string lowered (text);
    std::transform (lowered.begin(), lowered.end(), lowered.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return lowered;
}

std::string_view defaultPortOf (std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

bool isForbiddenHostChar (char c)
{
    return static_cast<unsigned char> (c) <= 0x20 || std::string_view ("#%/:<>?@[\\]^|").find (c) != std::string_view::npos;
}

} // namespace

std::optional<std::string> parseAbsoluteUrl (std::string_view text)
{
    auto isTrimmed = [] (char c) { return static_cast<unsigned char> (c) <= 0x20; };
    while (! text.empty() && isTrimmed (text.front())) text.remove_prefix (1);
    while (! text.empty() && isTrimmed (text.back())) text.remove_suffix (1);

    const auto colon = text.find (':');
    if (colon == std::string_view::npos || colon == 0 || std::isalpha (static_cast<unsigned char> (text[0])) == 0
        || ! std::all_of (text.begin(), text.begin() + static_cast<std::ptrdiff_t> (colon), isSchemeChar))
        return std::nullopt;

    const auto scheme = lowerCase (text.substr (0, colon));
    auto rest = text.substr (colon + 1);
    const bool special = ! defaultPortOf (scheme).empty();

    if (! special && ! rest.starts_with ("//"))
        return scheme + ":" + std::string (rest);

    while (! rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix (1);

    const auto authorityEnd = std::min (rest.find_first_of ("/\\?#"), rest.size());
    auto authority = rest.substr (0, authorityEnd);
    auto tail = rest.substr (authorityEnd);

    std::string userInfo;
    if (auto at = authority.rfind ('@'); at != std::string_view::npos)
    {
        userInfo = std::string (authority.substr (0, at + 1));
        authority.remove_prefix (at + 1);
    }

    std::string_view host = authority, port;
    if (! authority.starts_with ("["))
    {
        if (auto portColon = authority.rfind (':'); portColon != std::string_view::npos)
        {
            host = authority.substr (0, portColon);
            port = authority.substr (portColon + 1);
        }
    }
    if (host.empty() || (! host.starts_with ("[") && std::any_of (host.begin(), host.end(), isForbiddenHostChar)))
        return std::nullopt;
    if (! std::all_of (port.begin(), port.end(), [] (char c) { return c >= '0' && c <= '9'; }) || port.size() > 5)
        return std::nullopt;
    while (port.size() > 1 && port.front() == '0')
        port.remove_prefix (1);

    std::string url = scheme + "://" + userInfo + lowerCase (host);
    if (! port.empty() && port != defaultPortOf (scheme))
        url += ":" + std::string (port);
    if (tail.empty() || tail.front() == '?' || tail.front() == '#')
        url += "/";
    for (char c : tail)
        url += c == '\\' ? '/' : c;
    return url;
}

} // namespace revura::client
