#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>

namespace revura::desktop
{

/** A display connection of our own that the X server going away does not end the process with.

    Xlib's default I/O error handler exits the process when a connection breaks, and so does
    the exit handler it calls after any handler that returns; in a plug-in that kills the host
    (whose own windows may live on another display, or need none). While a connection of this
    kind is open, a process-wide I/O error handler answers the breaks of these connections by
    marking them lost, and passes the breaks of every other connection on to the handler it
    replaced, so the host's connections behave as before. Once lost, Xlib returns from every
    request on the connection at once without doing anything; the owner closes it and opens a
    new one when it needs the display again.

    Threads: one thread at a time per connection; opening and closing connections from
    different threads is safe.
*/
class X11Connection
{
public:
    /** Opens the display DISPLAY names; null when it is unset or cannot be opened. */
    static std::unique_ptr<X11Connection> open();
    ~X11Connection();

    X11Connection (const X11Connection&) = delete;
    X11Connection& operator= (const X11Connection&) = delete;

    Display* display() const noexcept { return connection; }

    /** Whether the connection broke (the server went away). */
    bool isLost() const noexcept { return lost.load(); }

private:
    explicit X11Connection (Display* display);
    static void markLost (Display* display, void* connection);

    Display* const connection;
    std::atomic<bool> lost { false };
};

} // namespace revura::desktop
