// The X headers and JUCE's X window system come in through JUCE's own switch: this file is the
// only one of the editor that sees them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XErrorTrap.h"

#include "plugin/logging/Logging.h"

namespace revura
{
namespace
{
// Nesting depth of live traps that found a display: only the trap that raises it from 0 installs
// the handler, and only the destructor that brings it back to 0 logs.
int trapDepth = 0;
// Running count of errors caught on the trapped display; a trap reports the difference from its
// count at construction, so an outer trap's figure includes what inner traps caught.
int trappedErrors = 0;
::Display* trappedDisplay = nullptr;
::XErrorHandler hostHandler = nullptr;

// The handler is the process's: errors of other display connections (the host's own) are not
// ours to catch and go on to the host's handler.
int countTrappedError (::Display* display, ::XErrorEvent* event)
{
    // When no host handler was saved, an error of another display is counted here too.
    if (display != trappedDisplay && hostHandler != nullptr)
        return hostHandler (display, event);

    ++trappedErrors;
    return 0;
}

::Display* juceDisplay()
{
    // The window system is only looked up, never created; without one the display is null and the
    // trap does nothing.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// The XQueryTree that JUCE loaded, which queryTreeInTrap forwards to.
juce::X11Symbols::XQueryTree untrappedQueryTree = nullptr;

Status queryTreeInTrap (::Display* display, ::Window window, ::Window* root, ::Window* parent, ::Window** children, unsigned int* count)
{
    // Nests inside any trap already live, so an outer trap's handler stays in place.
    const XErrorTrap trap;
    return untrappedQueryTree (display, window, root, parent, children, count);
}
} // namespace

XErrorTrap::XErrorTrap()
    : display (juceDisplay()),
      errorsBefore (trappedErrors)
{
    // A null display leaves the depth untouched, matching the destructor's early return; an inner
    // trap only raises the depth.
    if (display == nullptr || trapDepth++ > 0)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // Waits for every earlier request, so their errors reach the host's handler before this one
    // replaces it.
    x11->xSync (static_cast<::Display*> (display), False);
    trappedDisplay = static_cast<::Display*> (display);
    hostHandler = x11->xSetErrorHandler (countTrappedError);
    installed = true;
}

XErrorTrap::~XErrorTrap()
{
    if (display == nullptr)
        return;

    --trapDepth;
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // Waits for the requests made while the trap lived, so their errors reach this module's
    // handler before the host's handler returns.
    x11->xSync (static_cast<::Display*> (display), False);
    if (installed)
    {
        x11->xSetErrorHandler (hostHandler);
        trappedDisplay = nullptr;
        hostHandler = nullptr;
    }

    // Only the outermost trap logs, and it counts everything caught since it was built.
    if (const auto caught = trappedErrors - errorsBefore; caught > 0 && trapDepth == 0)
        logDebug ("X errors about the page's window caught: " + std::to_string (caught));
}

void XErrorTrap::trapWindowTreeQueries()
{
    if (juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    // Without this check, a second call would save queryTreeInTrap as the untrapped function, and
    // it would then call itself without end.
    if (x11->xQueryTree == &queryTreeInTrap)
        return;
    untrappedQueryTree = x11->xQueryTree;
    x11->xQueryTree = &queryTreeInTrap;
}

bool XErrorTrap::isViewable (std::uint64_t window) const
{
    if (display == nullptr || window == 0)
        return false;

    ::XWindowAttributes attributes {};
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // IsViewable needs the window and each of its ancestors to be mapped; a failed request returns
    // 0 and its error is counted by this trap.
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (static_cast<::Display*> (display), static_cast<::Window> (window), &attributes) != 0
        && attributes.map_state == IsViewable;
}

} // namespace revura
