#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace revura::client
{

/** Parses text as an absolute URL and gives its serialised form: leading and trailing blanks and
    control characters removed, scheme and host in lower case, the scheme's default port dropped,
    an empty path of a hierarchical URL written "/", tabs and line breaks dropped, and in the
    path, query and fragment of such a URL every space, control and non-ASCII byte (and the
    characters the URL standard encodes there) percent-encoded. Nothing when text is not an
    absolute URL (no scheme, or an http(s)/ws(s)/ftp URL without a host, a host with characters
    that cannot stand there or outside ASCII, or a port that is not a number up to 65535).
*/
std::optional<std::string> parseAbsoluteUrl (std::string_view text);

} // namespace revura::client
