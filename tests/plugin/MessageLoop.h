#pragma once

#include <chrono>
#include <functional>

namespace revura::test
{

/** Dispatches the message thread's queued messages (posted calls, timer callbacks) from a test
    running on that thread, until the condition holds or the time is up. Returns the condition.
*/
bool runMessageLoopUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds (10));

/** Dispatches messages for the given time. */
void runMessageLoopFor (std::chrono::milliseconds duration);

} // namespace revura::test
