#pragma once

#include <cstdint>

namespace revura::desktop
{

/** Sends a key press for a Windows virtual-key code (see keysymForWindowsKey) to an X11 window
    and to its parent, so that a host embedding the window sees the key as well. The events are
    sent (XSendEvent, so they arrive marked as sent) and never waited for; a window that is gone
    by then is skipped. Uses a display connection of its own for the call.

    Returns false when nothing was sent: a key without a keysym, no display, no such window.

    Threads: any.
*/
bool postKeyPress (std::uint64_t window, int virtualKey);

} // namespace revura::desktop
