/*
 * Tests whether text can be joined to a path as one entry name; the length-3 view keeps NUL among
 * the rejected characters.
 */
#include "services/native/PlainName.h"

namespace revura::services
{

bool isPlainName (std::string_view text)
{
    return ! text.empty() && text != "." && text != ".." && text.find_first_of (std::string_view ("/\\\0", 3)) == std::string_view::npos;
}

} // namespace revura::services
