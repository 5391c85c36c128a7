#pragma once

#include <string>
#include <string_view>

namespace revura
{

/** The script that calls the page's global function with the given argument text (inserted as
    it stands), and does nothing when the page does not define that function.
*/
std::string buildJsCall (std::string_view functionName, std::string_view arguments);

/** The text as a JavaScript template literal: in backticks, with every backslash doubled. */
std::string toJsTemplateLiteral (std::string_view text);

} // namespace revura
