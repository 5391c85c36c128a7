#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace revura
{

/** The part of a requested path that names a resource: the browser hands the path on with its
    query ("?v=2", a cache breaker) and any fragment, neither of which is part of a file name.
*/
std::string_view withoutQueryAndFragment (std::string_view path);

/** The path with every "%" followed by two hexadecimal digits replaced by that byte ("+" stays a
    plus: in a path it is no space). A "%" without two digits stays as it is. Nothing when the
    decoded text would hold a NUL byte, which no file name can contain and which would cut the
    name short at the system call.
*/
std::optional<std::string> percentDecoded (std::string_view path);

/** As percentDecoded, with every "+" read as a space first, as a form's value is: the page's
    "/_file/" and "/_external/" routes carry their path or address encoded that way. Linear in
    the text (JUCE's own decoder is quadratic in the number of escapes).
*/
std::optional<std::string> formDecoded (std::string_view text);

} // namespace revura
