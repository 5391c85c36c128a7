#include "revura/desktop/X11KeyPoster.h"

#include "X11ErrorTrap.h"
#include "revura/desktop/WindowsKeyCodes.h"

#include <memory>

namespace revura::desktop
{
namespace
{
struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

XKeyEvent makeKeyPress (Display* display, Window window, Window root, KeyCode keycode)
{
    XKeyEvent event {};
    event.type = KeyPress;
    event.display = display;
    event.window = window;
    event.root = root;
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = keycode;
    return event;
}
} // namespace

bool postKeyPress (std::uint64_t window, int virtualKey)
{
    const auto keysym = keysymForWindowsKey (virtualKey);
    if (keysym == 0 || window == 0)
        return false;

    const std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
    if (display == nullptr)
        return false;

    const auto keycode = XKeysymToKeycode (display.get(), keysym);
    if (keycode == 0)
        return false;

    X11ErrorTrap trap (display.get());

    // The window may be gone already, or go at any moment: the host owns it.
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int childCount = 0;
    const auto target = static_cast<Window> (window);
    if (XQueryTree (display.get(), target, &root, &parent, &children, &childCount) == 0)
        return false;
    if (children != nullptr)
        XFree (children);

    auto event = makeKeyPress (display.get(), target, root, keycode);
    XSendEvent (display.get(), target, False, KeyPressMask, reinterpret_cast<XEvent*> (&event));

    // The root window is nobody's host.
    if (parent != None && parent != root)
    {
        event.window = parent;
        XSendEvent (display.get(), parent, False, KeyPressMask, reinterpret_cast<XEvent*> (&event));
    }
    return ! trap.failed();
}

} // namespace revura::desktop
