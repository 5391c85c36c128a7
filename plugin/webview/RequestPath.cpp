/*
 * Single-pass decoders that turn a requested path into the text that names a resource.
 */
#include "RequestPath.h"

#include <algorithm>

namespace revura
{
namespace
{
// The digit's value, or -1 for any character that is not a hexadecimal digit.
int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::string_view withoutQueryAndFragment (std::string_view path)
{
    return path.substr (0, path.find_first_of ("?#"));
}

std::optional<std::string> percentDecoded (std::string_view path)
{
    std::string decoded;
    decoded.reserve (path.size());

    for (std::size_t i = 0; i < path.size(); ++i)
    {
        auto c = path[i];
        // Both digits must be present and hexadecimal: "%2F" becomes "/", while "%2G" or a "%" at
        // the end stays as typed.
        if (c == '%' && i + 2 < path.size() && hexValue (path[i + 1]) >= 0 && hexValue (path[i + 2]) >= 0)
        {
            c = static_cast<char> (hexValue (path[i + 1]) * 16 + hexValue (path[i + 2]));
            i += 2;
        }
        if (c == '\0')
            return std::nullopt;
        decoded.push_back (c);
    }
    return decoded;
}

std::optional<std::string> formDecoded (std::string_view text)
{
    std::string withSpaces (text);
    // Plus signs become spaces before decoding, so an encoded "%2B" still yields a plus.
    std::replace (withSpaces.begin(), withSpaces.end(), '+', ' ');
    return percentDecoded (withSpaces);
}

} // namespace revura
