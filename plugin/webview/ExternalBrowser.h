#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace revura
{

/** True for the addresses the page may open outside: http, https and mailto (scheme compared
    without regard to case). Anything else (file, javascript, custom handlers, option-looking
    text) is refused, since the address comes from the page.
*/
bool isOpenableExternalAddress (std::string_view address);

/** Bounds how often launchers start: at most `maximumLaunches` within any `period`, the rest
    refused, so that a page calling in a loop cannot fill the desktop with browsers.

    Threads: any.
*/
class LaunchRateLimit
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    LaunchRateLimit (int maximumLaunches, std::chrono::steady_clock::duration period, Clock clock = std::chrono::steady_clock::now);

    /** True, and counted, when one more launch fits now; false when it would be one too many. */
    bool tryStartOne();

    /** Another clock, with an empty history (tests freeze time with it). */
    void setClock (Clock clock);

private:
    const std::size_t maximumLaunches;
    const std::chrono::steady_clock::duration period;
    std::mutex mutex;
    Clock now;
    std::deque<std::chrono::steady_clock::time_point> recentLaunches;
};

/** The process's limit on addresses opened outside: 4 a second. */
LaunchRateLimit& externalAddressLaunches();

/** How an attempt to open an address outside ended. */
enum class ExternalLaunch
{
    refusedAddress, ///< not an openable address: nothing was started
    rateLimited,    ///< `externalAddressLaunches` allows no launch now: nothing was started
    launched,
    launchFailed    ///< the launcher could not be started, or failed
};

/** Opens an openable address in the user's default browser or mail program.

    Runs `xdg-open` with the address as its own argument (posix_spawn, no shell), detached
    through `setsid --fork` so that nothing is left for this process to reap. The address is
    tested first, then the launch counted against `externalAddressLaunches`.

    Threads: any; it waits only for the short-lived launcher.
*/
ExternalLaunch openExternalAddress (const std::string& address);

/** Hands `target` (an address or an absolute path) to `xdg-open` as its own argument, detached
    as above, without any test of the target. Returns false when the launcher could not be started.

    Threads: any; it waits only for the short-lived launcher.
*/
bool launchDesktopOpener (const std::string& target);

} // namespace revura
