#pragma once

#include <string_view>

namespace revura::services
{

/** Whether text names one entry inside a folder: not empty, not "." or "..", no "/", "\" or NUL.
    Names from the page or from settings files go through this before they are joined to a path.
*/
bool isPlainName (std::string_view text);

} // namespace revura::services
