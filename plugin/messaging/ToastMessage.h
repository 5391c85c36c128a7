#pragma once

#include <cstdint>
#include <string>

namespace revura
{

/** A user-facing message queued on the MessageBus and shown by the page of whichever instance's
    pump drains it first. A kind of 2 asks the page to flag the message.
*/
struct ToastMessage
{
    std::string text;
    std::int32_t kind = 0;
};

} // namespace revura
