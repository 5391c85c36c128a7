#pragma once

#include <juce_graphics/juce_graphics.h>

struct _XDisplay;

namespace revura::host
{

/** A connection to the X display of our own, held for as long as windows are shown.

    It interns the window-manager atoms that JUCE asks for with "only if exists": on a bare X
    server (Xvfb without a window manager) they do not exist yet, JUCE then sets properties
    named by atom 0 and the server fails with BadAtom. An atom lives as long as some client
    that interned it keeps its connection, hence this object.

    It installs the process's X error handler, as every host does: JUCE installs none outside a
    JUCE application, and Xlib's default ends the process on any error, such as a focus
    request racing with a window that is being unmapped. Errors are reported on stderr.

    It also takes screenshots: what the screen shows in a rectangle, embedded windows of other
    processes included (JUCE's own snapshots paint only JUCE components).

    Threads: the main thread.
*/
class X11Session
{
public:
    X11Session();
    ~X11Session();

    X11Session (const X11Session&) = delete;
    X11Session& operator= (const X11Session&) = delete;

    /** The screen's pixels in the rectangle (physical pixels); an invalid image on failure. */
    juce::Image capture (juce::Rectangle<int> area) const;

private:
    ::_XDisplay* display = nullptr;
};

} // namespace revura::host
