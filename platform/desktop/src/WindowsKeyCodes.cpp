#include "revura/desktop/WindowsKeyCodes.h"

#include <X11/keysym.h>

namespace revura::desktop
{

unsigned long keysymForWindowsKey (int virtualKey) noexcept
{
    switch (virtualKey)
    {
        case 0x08: return XK_BackSpace;
        case 0x09: return XK_Tab;
        case 0x0d: return XK_Return;
        case 0x1b: return XK_Escape;
        case 0x20: return XK_space;
        case 0x25: return XK_Left;
        case 0x26: return XK_Up;
        case 0x27: return XK_Right;
        case 0x28: return XK_Down;
        default: break;
    }

    if (virtualKey >= '0' && virtualKey <= '9')
        return static_cast<unsigned long> (XK_0 + (virtualKey - '0'));
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return static_cast<unsigned long> (XK_a + (virtualKey - 'A'));
    if (virtualKey >= 0x70 && virtualKey <= 0x7b)
        return static_cast<unsigned long> (XK_F1 + (virtualKey - 0x70));
    return 0;
}

} // namespace revura::desktop
