#pragma once

// Xlib's Display, without Xlib's headers (their macros clash with JUCE's names).
struct _XDisplay;

namespace revura::desktop
{

/** The display connection of a plug-in module's window system (JUCE's, whose lookup of
    XOpenDisplay is answered with this function: plugin/editor/NoDefaultDisplay.cpp).

    JUCE opens it as soon as a host makes the first instance, long before any window is asked
    for, and Xlib would end a headless host when that X server goes away. So it is opened only
    when DISPLAY names a display (never ":0" by default), and its X server may go away without
    ending the process (surviveServerLoss). Null when DISPLAY is unset or the display cannot be
    opened, as XOpenDisplay.

    Threads: JUCE's message thread.
*/
::_XDisplay* openWindowSystemDisplay (const char* name);

/** Whether the X server of the window system's last connection went away: no window can open
    on it any more (until the window system is set up again with a new connection).

    Threads: any.
*/
bool isWindowSystemDisplayLost() noexcept;

} // namespace revura::desktop
