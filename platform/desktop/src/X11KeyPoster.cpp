/*
 * Sends a Windows virtual key to an X window as a KeyPress. postKeyPress maps the code to a
 * keysym, reuses or reopens the shared connection under the mutex, and finds a keycode on this
 * display. sendKeyPress then checks the window with XQueryTree and sends the event to the window
 * and to its parent, all inside one error trap. Connections found lost are dropped and reopened on
 * the next key, and every opening is counted.
 */
#include "revura/desktop/X11KeyPoster.h"

#include "X11Connection.h"
#include "X11ErrorTrap.h"
#include "revura/desktop/WindowsKeyCodes.h"

namespace revura::desktop
{
namespace
{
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

// Answers false when the window is gone before the query or vanishes while the events are sent.
bool sendKeyPress (Display* display, Window target, KeyCode keycode)
{
    X11ErrorTrap trap (display);

    // The window may be gone already, or go at any moment: the host owns it.
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int childCount = 0;
    // A zero status means the window no longer exists; the trap absorbs the BadWindow error.
    if (XQueryTree (display, target, &root, &parent, &children, &childCount) == 0)
        return false;
    if (children != nullptr)
        XFree (children);

    auto event = makeKeyPress (display, target, root, keycode);
    XSendEvent (display, target, False, KeyPressMask, reinterpret_cast<XEvent*> (&event));

    // The root window is nobody's host.
    if (parent != None && parent != root)
    {
        event.window = parent;
        XSendEvent (display, parent, False, KeyPressMask, reinterpret_cast<XEvent*> (&event));
    }
    // failed() syncs, so errors from both sends are counted before the result is returned.
    return ! trap.failed();
}
} // namespace

X11KeyPoster::X11KeyPoster() = default;

X11KeyPoster::~X11KeyPoster() = default;

bool X11KeyPoster::postKeyPress (std::uint64_t window, int virtualKey)
{
    const auto keysym = keysymForWindowsKey (virtualKey);
    if (keysym == 0 || window == 0)
        return false;

    const std::lock_guard lock (mutex);
    // A lost connection is discarded here, so this key gets a fresh connection.
    if (connection != nullptr && connection->isLost())
        connection.reset();
    if (connection == nullptr)
    {
        connection = X11Connection::open();
        if (connection == nullptr)
            return false;
        ++opened;
    }

    auto* display = connection->display();
    // Zero means no key on this display's keyboard produces the keysym.
    const auto keycode = XKeysymToKeycode (display, keysym);
    if (keycode == 0)
        return false;
    // A loss during the send makes every request return without an error, so the lost flag is
    // checked as well.
    return sendKeyPress (display, static_cast<Window> (window), keycode) && ! connection->isLost();
}

int X11KeyPoster::connectionsOpened() const
{
    const std::lock_guard lock (mutex);
    return opened;
}

} // namespace revura::desktop
