#pragma once

#include <cstdint>

namespace revura
{

/** Catches the X errors of the requests this module's JUCE makes while the trap lives, and
    only those, so that an error never reaches the host's handler (Xlib's default one ends the
    host's process).

    The requests that need it are those about the page's window, which belongs to the helper
    process: that process may end at any moment and take its window with it. Construction waits
    until the server has answered every earlier request (their errors still go to the host's
    handler) and then puts a handler of its own in place; destruction waits for the requests
    made meanwhile and puts the host's handler back. Nothing of the host's handler is touched
    outside that span, and errors of other display connections (the host's own) that arrive
    within it still go to the host's handler.

    @code
    const XErrorTrap trap;
    embeddedWindow->setBounds (getLocalBounds());
    @endcode

    Traps nest: an inner trap leaves the outer one's handler in place. What the outermost trap
    caught is logged at debug level.

    Threads: the message thread (the only thread on which this module talks to the X server).
*/
class XErrorTrap
{
public:
    XErrorTrap();
    ~XErrorTrap();

    XErrorTrap (const XErrorTrap&) = delete;
    XErrorTrap& operator= (const XErrorTrap&) = delete;

    /** Whether the window exists and is viewable (mapped, with every ancestor mapped). Asks
        the server; an error asking counts as "no" and is caught by the trap.
    */
    bool isViewable (std::uint64_t window) const;

    /** Puts every window-tree query (XQueryTree) this module's JUCE makes into a trap of its own.
        JUCE walks up from the window that has the keyboard focus, which may be the page's or any
        other application's, whenever one of the editor's windows gains or loses the focus; a
        window its owner destroys between JUCE's asking for the focus and its asking for the
        tree fails the query. JUCE reads a failed query as "no such window". Takes effect for
        the module's window system as it is now: called again once one exists (a new one loads
        JUCE's own functions again), it does nothing when already done.
    */
    static void trapWindowTreeQueries();

private:
    void* display = nullptr;
    int errorsBefore = 0;
    bool installed = false;
};

} // namespace revura
