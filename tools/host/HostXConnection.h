#pragma once

struct _XDisplay;

namespace revura::host
{

/** The host's own connection to the X display DISPLAY names, with X I/O error handling of the
    host's own, as a host with a desktop user interface has (GTK's, for one, ends the process).

    The process-wide I/O error handler, installed first, says on standard error whether the
    broken connection is the host's own or another one (a plug-in's) and returns; the exit
    handler of this connection says "revura-host: its own X connection is lost" and ends the
    process with `lostExitCode`. Tests tell by those lines and that code that a broken connection
    reached the host's handling, and not Xlib's default (status 1 with Xlib's own line) or a
    handler a plug-in left behind.

    Threads: the main thread; the handlers run on whichever thread reads a broken connection.
*/
class HostXConnection
{
public:
    static constexpr int lostExitCode = 3;

    /** Throws std::runtime_error when the display cannot be opened. */
    HostXConnection();
    ~HostXConnection();

    HostXConnection (const HostXConnection&) = delete;
    HostXConnection& operator= (const HostXConnection&) = delete;

    /** Waits for the X server to answer a request (its loss ends the process). */
    void roundTrip();

private:
    ::_XDisplay* display = nullptr;
};

} // namespace revura::host
