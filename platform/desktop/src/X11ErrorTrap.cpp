/*
 * Routes X errors of one display to a flag while a trap lives, passing other displays' errors to
 * the replaced handler; the state is process-global, so only one trap at a time.
 */
#include "X11ErrorTrap.h"

namespace revura::desktop
{
namespace
{
Display* trappedDisplay = nullptr;
XErrorHandler passOn = nullptr;
bool errorSeen = false;

int recordError (Display* display, XErrorEvent* error)
{
    if (display == trappedDisplay)
    {
        errorSeen = true;
        return 0;
    }
    return passOn != nullptr ? passOn (display, error) : 0;
}
} // namespace

X11ErrorTrap::X11ErrorTrap (Display* displayIn) : display (displayIn)
{
    // Syncs before installing, so errors from earlier requests reach the handler that was in force
    // when they were made.
    XSync (display, False);
    trappedDisplay = display;
    errorSeen = false;
    replaced = XSetErrorHandler (recordError);
    passOn = replaced;
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync (display, False);
    XSetErrorHandler (replaced);
    trappedDisplay = nullptr;
    passOn = nullptr;
}

bool X11ErrorTrap::failed()
{
    XSync (display, False);
    return errorSeen;
}

} // namespace revura::desktop
