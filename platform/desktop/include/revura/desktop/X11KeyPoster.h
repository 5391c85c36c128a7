#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace revura::desktop
{

class X11Connection;

/** Sends key presses for Windows virtual-key codes (see keysymForWindowsKey) to X11 windows,
    each to the window and to its parent, so that a host embedding the window sees the key as
    well. The events are sent (XSendEvent, so they arrive marked as sent) and never waited for; a
    window that is gone by then is skipped.

    One display connection serves every key: it is opened on the first key and closed with the
    poster. When the X server goes away the process lives on; that key is lost and the next one
    opens a new connection.

    Threads: any; keys are sent one at a time.
*/
class X11KeyPoster
{
public:
    X11KeyPoster();
    ~X11KeyPoster();

    X11KeyPoster (const X11KeyPoster&) = delete;
    X11KeyPoster& operator= (const X11KeyPoster&) = delete;

    /** False when nothing was sent: a key without a keysym or without a key on this display,
        window 0, no display, a window that is gone, a broken connection. */
    bool postKeyPress (std::uint64_t window, int virtualKey);

    /** How many display connections the poster has opened. */
    int connectionsOpened() const;

private:
    mutable std::mutex mutex;
    std::unique_ptr<X11Connection> connection;
    int opened = 0;
};

} // namespace revura::desktop
