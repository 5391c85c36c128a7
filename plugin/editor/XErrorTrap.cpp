// The X headers and JUCE's X window system come in through JUCE's own switch: this file is the
// only one of the editor that sees them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "XErrorTrap.h"

namespace revura
{
namespace
{
int trapDepth = 0;
int trappedErrors = 0;

int countTrappedError (::Display*, ::XErrorEvent*)
{
    ++trappedErrors;
    return 0;
}

::Display* juceDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}
} // namespace

XErrorTrap::XErrorTrap()
    : display (juceDisplay()),
      errorsBefore (trappedErrors)
{
    if (display == nullptr || trapDepth++ > 0)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    x11->xSync (static_cast<::Display*> (display), False);
    previousHandler = reinterpret_cast<void*> (x11->xSetErrorHandler (countTrappedError));
    installed = true;
}

XErrorTrap::~XErrorTrap()
{
    if (display == nullptr)
        return;

    --trapDepth;
    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    x11->xSync (static_cast<::Display*> (display), False);
    if (installed)
        x11->xSetErrorHandler (reinterpret_cast<::XErrorHandler> (previousHandler));
}

int XErrorTrap::caughtErrors() const noexcept
{
    return trappedErrors - errorsBefore;
}

bool XErrorTrap::isViewable (std::uint64_t window) const
{
    if (display == nullptr || window == 0)
        return false;

    ::XWindowAttributes attributes {};
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (static_cast<::Display*> (display), static_cast<::Window> (window), &attributes) != 0
        && attributes.map_state == IsViewable;
}

} // namespace revura
