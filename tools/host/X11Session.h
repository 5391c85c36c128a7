#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

struct _XDisplay;

namespace revura::host
{

/** A connection to the X display of our own, held for as long as windows are shown.

    It interns the window-manager atoms that JUCE asks for with "only if exists": on a bare X
    server (Xvfb without a window manager) they do not exist yet, JUCE then sets properties
    named by atom 0 and the server fails with BadAtom. An atom lives as long as some client
    that interned it keeps its connection, hence this object.

    X errors are the plug-ins' faults to find, not to hide. With `XErrorHandling::count` it
    installs the process's X error handler, which reports every error on stderr and counts it
    (a test asserts the count is zero); the process goes on, so one run reports them all. With
    `XErrorHandling::xlibDefault` it leaves Xlib's default in force, which ends the process on
    the first error, as it does in hosts that install no handler of their own.

    It also takes screenshots: what the screen shows in a rectangle, embedded windows of other
    processes included (JUCE's own snapshots paint only JUCE components).

    Threads: the main thread.
*/
class X11Session
{
public:
    enum class XErrorHandling { count, xlibDefault };

    explicit X11Session (XErrorHandling handling);
    ~X11Session();

    X11Session (const X11Session&) = delete;
    X11Session& operator= (const X11Session&) = delete;

    /** "count" or "default", the option's values. Throws std::invalid_argument for others. */
    static XErrorHandling parseHandling (const std::string& text);

    /** X errors raised in this process (by any display connection) since the session began,
        after waiting for the server to answer everything sent on this session's connection. */
    int errorCount() const;

    /** The screen's pixels in the rectangle (physical pixels); an invalid image on failure. */
    juce::Image capture (juce::Rectangle<int> area) const;

private:
    ::_XDisplay* display = nullptr;
};

} // namespace revura::host
