#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace revura::client
{

/** Parses text as an absolute URL and gives its serialised form: leading and trailing blanks and
    control characters removed, scheme and host in lower case, the scheme's default port dropped,
    an empty path of a hierarchical URL written "/". Nothing when text is not an absolute URL
    (no scheme, or an http(s)/ws(s)/ftp URL without a host, or a host or port with characters
    that cannot stand there).
*/
std::optional<std::string> parseAbsoluteUrl (std::string_view text);

} // namespace revura::client
