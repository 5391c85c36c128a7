#include "revura/desktop/X11ServerLoss.h"

#include <X11/Xlibint.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace revura::desktop
{
namespace
{
void markLost (Display* display, void* lost)
{
    static_cast<std::atomic<bool>*> (lost)->store (true);
    // Xlib takes the display's user lock before the handlers, expecting the process to end with
    // it held; given back here, the owner can still lock the display to close it (JUCE does).
    XUnlockDisplay (display);
    // The broken socket reads as ready at its end for ever; an eventfd never written to does not.
    // Closing the connection closes it in the socket's place.
    const int quiet = ::eventfd (0, EFD_CLOEXEC);
    if (quiet < 0)
        return;
    ::dup3 (quiet, ConnectionNumber (display), O_CLOEXEC);
    ::close (quiet);
}

// A function of libX11 with the handler's signature that reads the display, changes nothing and
// returns: the process-wide handler that lets each connection's exit handler decide.
constexpr XIOErrorHandler returningHandler = &XConnectionNumber;
} // namespace

void surviveServerLoss (Display* display, std::atomic<bool>& lost)
{
    XSetIOErrorExitHandler (display, markLost, &lost);
    // Setting is the only way to read the handler in force (Xlib's default when none was set): a
    // host's own is put back at once.
    const auto previous = XSetIOErrorHandler (returningHandler);
    if (previous != nullptr && previous != &_XDefaultIOError && previous != returningHandler)
        XSetIOErrorHandler (previous);
}

} // namespace revura::desktop
