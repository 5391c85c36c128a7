/*
 * Normalises absolute URLs in one forward pass: trims and strips blanks, takes the scheme, and
 * returns URLs of schemes other than http, https, ws, wss and ftp without "//" as they are. Any
 * other URL is split into user info, host, port and tail, each checked, and reassembled with its
 * path, query and fragment percent-encoded. Bytes already written as "%xx" stay as they are,
 * because '%' is in none of the encoding sets.
 */
#include "client/AbsoluteUrl.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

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

// An empty result marks a scheme as not special; such URLs keep any port they name.
std::string_view defaultPortOf (std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

bool isForbiddenHostChar (char c)
{
    // Bytes above 0x7F would need the international-domain mapping, which is not done here.
    return static_cast<unsigned char> (c) <= 0x20 || static_cast<unsigned char> (c) >= 0x7F
        || std::string_view ("#%/:<>?@[\\]^|").find (c) != std::string_view::npos;
}

/** Appends text with every byte of the set (and every control, space and non-ASCII byte)
    percent-encoded, as the URL standard serialises a path, query or fragment. */
void appendEncoded (std::string& out, std::string_view text, std::string_view set)
{
    constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char> (c);
        if (byte <= 0x20 || byte >= 0x7F || set.find (c) != std::string_view::npos)
        {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
        else
        {
            out += c;
        }
    }
}

} // namespace

std::optional<std::string> parseAbsoluteUrl (std::string_view text)
{
    // Every byte up to and including space counts as a blank here, so leading control characters
    // go too.
    auto isTrimmed = [] (char c) { return static_cast<unsigned char> (c) <= 0x20; };
    while (! text.empty() && isTrimmed (text.front())) text.remove_prefix (1);
    while (! text.empty() && isTrimmed (text.back())) text.remove_suffix (1);
    // Tabs and line breaks inside a URL are dropped, never kept or encoded.
    std::string cleaned;
    std::copy_if (text.begin(), text.end(), std::back_inserter (cleaned), [] (char c) { return c != '\t' && c != '\n' && c != '\r'; });
    text = cleaned;

    const auto colon = text.find (':');
    // The scheme must start with a letter and hold only letters, digits, '+', '-' and '.' before
    // the first colon; "1http:x" and ":x" give nullopt.
    if (colon == std::string_view::npos || colon == 0 || std::isalpha (static_cast<unsigned char> (text[0])) == 0
        || ! std::all_of (text.begin(), text.begin() + static_cast<std::ptrdiff_t> (colon), isSchemeChar))
        return std::nullopt;

    const auto scheme = lowerCase (text.substr (0, colon));
    auto rest = text.substr (colon + 1);
    const bool special = ! defaultPortOf (scheme).empty();

    // For example "mailto:someone" comes back unchanged apart from the lowered scheme.
    if (! special && ! rest.starts_with ("//"))
        return scheme + ":" + std::string (rest);

    // Any run of slashes or backslashes is skipped, so "http:\\\\host" and "http:host" both reach
    // the host.
    while (! rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix (1);

    const auto authorityEnd = std::min (rest.find_first_of ("/\\?#"), rest.size());
    auto authority = rest.substr (0, authorityEnd);
    auto tail = rest.substr (authorityEnd);

    std::string userInfo;
    // The last '@' splits the user info from the host, and the user info is kept as it was
    // written, '@' included.
    if (auto at = authority.rfind ('@'); at != std::string_view::npos)
    {
        userInfo = std::string (authority.substr (0, at + 1));
        authority.remove_prefix (at + 1);
    }

    std::string_view host = authority, port;
    // An authority starting with '[' is taken whole as the host, with no port split and no
    // character check.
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
    if (! std::all_of (port.begin(), port.end(), [] (char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Leading zeros go but one digit stays, so "0080" becomes "80" and "000" becomes "0".
    while (port.size() > 1 && port.front() == '0')
        port.remove_prefix (1);
    // The length check runs first so stoul never sees a number too large for it.
    if (port.size() > 5 || (! port.empty() && std::stoul (std::string (port)) > 65535))
        return std::nullopt;

    std::string url = scheme + "://" + userInfo + lowerCase (host);
    if (! port.empty() && port != defaultPortOf (scheme))
        url += ":" + std::string (port);
    const auto fragmentStart = std::min (tail.find ('#'), tail.size());
    // A '?' counts as the query only when it lies before the first '#'; in "/p#x?y" the whole
    // "#x?y" is fragment.
    const auto queryStart = std::min (tail.substr (0, fragmentStart).find ('?'), fragmentStart);
    std::string path (tail.substr (0, queryStart));
    std::replace (path.begin(), path.end(), '\\', '/');
    if (path.empty())
        path = "/";
    // The query and fragment keep their leading '?' and '#', which are outside their encoding sets
    // and stay as they are.
    appendEncoded (url, path, "\"<>`{}");
    if (queryStart < fragmentStart)
        appendEncoded (url, tail.substr (queryStart, fragmentStart - queryStart), "\"<>'");
    if (fragmentStart < tail.size())
        appendEncoded (url, tail.substr (fragmentStart), "\"<>`");
    return url;
}

} // namespace revura::client
