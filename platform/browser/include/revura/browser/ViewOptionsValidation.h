#pragma once

#include <string_view>

namespace revura::browser
{

/** True for "scheme://host" with a lower-case scheme of our own (not one the browser owns) and a
    lower-case host name. Both ends check the options: the helper trusts nothing it reads.
*/
bool isValidPrivateOrigin (std::string_view origin) noexcept;

/** True for a name usable as `window.webkit.messageHandlers.<name>` without quoting. */
bool isValidMessageHandlerName (std::string_view name) noexcept;

} // namespace revura::browser
