/*
 * Gives the host an X connection of its own, so its loss can be told apart from the loss of any
 * other connection. A process-wide I/O error handler reports which connection broke and returns.
 * This connection's exit handler then ends the process with lostExitCode.
 */
#include "HostXConnection.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace revura::host
{
namespace
{
std::atomic<Display*> ownDisplay { nullptr };

int reportBrokenConnection (Display* display)
{
    std::fputs (display == ownDisplay.load() ? "revura-host: I/O error on its own X connection\n"
                                             : "revura-host: I/O error on another X connection in the process\n",
                stderr);
    return 0;
}

[[noreturn]] void endHost (Display*, void*)
{
    std::fputs ("revura-host: its own X connection is lost\n", stderr);
    ::_exit (HostXConnection::lostExitCode);
}
} // namespace

HostXConnection::HostXConnection()
{
    XSetIOErrorHandler (reportBrokenConnection);
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        throw std::runtime_error ("cannot open the X display (is DISPLAY set?)");
    // Set only after a successful open; the destructor clears it before closing, so the shared
    // handler stops matching this pointer.
    ownDisplay = display;
    XSetIOErrorExitHandler (display, endHost, nullptr);
}

HostXConnection::~HostXConnection()
{
    ownDisplay = nullptr;
    XCloseDisplay (display);
}

void HostXConnection::roundTrip()
{
    XSync (display, False);
}

} // namespace revura::host
