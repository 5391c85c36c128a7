#pragma once

#include <string>
#include <string_view>

namespace revura
{

/** The script that calls the page's global function with the given argument text (inserted as
    it stands), and does nothing when the page does not define that function.
*/
std::string buildJsCall (std::string_view functionName, std::string_view arguments);

/** The text as a JavaScript template literal whose value is exactly the text.

    Backslashes are doubled, and backticks and "${" are escaped as well: the texts put into these
    literals (state, track names, messages) come from the host and the user, and an unescaped
    backtick or substitution would end the literal and run the rest as script in the page.
*/
std::string toJsTemplateLiteral (std::string_view text);

} // namespace revura
