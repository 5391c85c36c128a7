#pragma once

#include <string>
#include <string_view>

namespace revura
{

/** Replaces every occurrence of `from` in the text, left to right; replaced text is not searched
    again, so a replacement may contain `from` itself. Fills the placeholders of script templates.
*/
void replaceAll (std::string& text, std::string_view from, std::string_view to);

} // namespace revura
