#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>

namespace revura::desktop
{

/** A display connection of our own that the X server going away does not end the process with
    (see surviveServerLoss). Once lost, Xlib returns from every request on the connection at once
    without doing anything; the owner closes it and opens a new one when it needs the display
    again.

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

    Display* const connection;
    std::atomic<bool> lost { false };
};

} // namespace revura::desktop
