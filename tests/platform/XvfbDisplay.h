#pragma once

#include <string>
#include <sys/types.h>

namespace revura::browser::testing
{

/** An X display for tests that need one: the DISPLAY already set, or an Xvfb of our own.

    When DISPLAY is unset, starts `Xvfb -displayfd` (the server picks a free display number and
    reports it), points DISPLAY at it and stops it again when destroyed, so `ctest` needs no
    display of its own.
*/
class XvfbDisplay
{
public:
    enum class Server { current, own };

    explicit XvfbDisplay (Server server = Server::current);
    ~XvfbDisplay();

    XvfbDisplay (const XvfbDisplay&) = delete;
    XvfbDisplay& operator= (const XvfbDisplay&) = delete;

    bool isAvailable() const noexcept { return available; }
    const std::string& problem() const noexcept { return failure; }

private:
    /** Starts Xvfb on that display number (-1: the first free one); its number, or "" on failure. */
    std::string start (int displayNumber);

    pid_t serverPid = -1;
    std::string previousDisplay;
    bool available = false;
    std::string failure;
};

} // namespace revura::browser::testing
