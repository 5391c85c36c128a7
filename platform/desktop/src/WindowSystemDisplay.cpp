#include "revura/desktop/WindowSystemDisplay.h"

#include "revura/desktop/DisplayEnvironment.h"
#include "revura/desktop/X11ServerLoss.h"

#include <X11/Xlib.h>

#include <atomic>

namespace revura::desktop
{
namespace
{
// One window system per module, and so one flag: this module's copy of this file.
std::atomic<bool> windowSystemDisplayLost { false };
} // namespace

::_XDisplay* openWindowSystemDisplay (const char* name)
{
    if (! isDisplayNamed())
        return nullptr;
    auto* display = XOpenDisplay (name);
    if (display == nullptr)
        return nullptr;
    windowSystemDisplayLost = false;
    surviveServerLoss (display, windowSystemDisplayLost);
    return display;
}

bool isWindowSystemDisplayLost() noexcept
{
    return windowSystemDisplayLost.load();
}

} // namespace revura::desktop
