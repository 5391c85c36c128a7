#pragma once

#include <string>
#include <string_view>

namespace revura::services::proxy
{

/** The "charset" parameter of a Content-Type value, lower-cased; empty when none is named. */
std::string charsetOf (std::string_view contentType);

/** The body as UTF-8, decoded with the charset the Content-Type names (UTF-8 when it names none
    or one that is unknown); bytes that cannot be decoded become U+FFFD.
*/
std::string decodeResponseText (std::string_view body, std::string_view contentType);

} // namespace revura::services::proxy
