#pragma once

#include <X11/Xlib.h>

namespace revura::desktop
{

/** Catches the X errors of one display connection while it lives, for requests that may race
    with other clients (a window destroyed between finding it and sending to it).

    Construction flushes earlier requests, then installs a handler that records errors of this
    connection and passes errors of every other connection on to the handler it replaced;
    `failed` syncs and tells whether an error of this connection arrived since construction.
    The destructor syncs and puts the replaced handler back, so no error of ours is left for it.

    @code
    X11ErrorTrap trap (display);
    XSendEvent (display, window, False, KeyPressMask, &event);
    if (trap.failed()) ...
    @endcode

    Threads: the thread that uses the connection; traps do not nest.
*/
class X11ErrorTrap
{
public:
    explicit X11ErrorTrap (Display* display);
    ~X11ErrorTrap();

    X11ErrorTrap (const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator= (const X11ErrorTrap&) = delete;

    bool failed();

private:
    Display* display;
    XErrorHandler replaced = nullptr;
};

} // namespace revura::desktop
