#pragma once

#include <X11/Xlib.h>

#include <atomic>

namespace revura::desktop
{

/** Makes the loss of one of our display connections (its X server going away) something the
    process survives, in a host that leaves the loss of connections to Xlib's default handling.

    Xlib first calls the process's I/O error handler, whose default ends the process, and then
    the connection's exit handler, whose default ends it as well. The connection gets an exit
    handler of its own that sets `lost`; when the host has not set a process-wide handler, the
    process gets one that only returns, so the connection's exit handler decides: the host's
    connections keep Xlib's, which ends the process as before. That handler is a function of
    libX11 itself, never of a plug-in module: nothing is left pointing into a module that is
    unloaded, and no module has to put anything back, in whatever order several of them (both
    of our plug-ins, each with its own copy of this code) come and go. A host with a handler of
    its own keeps it, and it decides for every connection.

    Once lost, Xlib returns from every request on the connection at once without doing anything,
    and the connection's socket is replaced by a descriptor that never becomes readable, so
    event loops watching it (JUCE's, a host's run loop) do not wake for it over and over. The
    owner closes the connection as usual.

    Threads: call right after opening the connection, before any other thread uses it.
*/
void surviveServerLoss (Display* display, std::atomic<bool>& lost);

} // namespace revura::desktop
