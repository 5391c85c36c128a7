/*
 * Checks addresses from the page, counts launches in a sliding window, and starts xdg-open through
 * setsid. openExternalAddress chains these three steps in that order, and stops at the first
 * refusal.
 */
#include "ExternalBrowser.h"

#include <array>
#include <cctype>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawnp so that the launcher inherits this process's environment.
extern char** environ;

namespace revura
{
namespace
{
bool startsWithIgnoringCase (std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower (static_cast<unsigned char> (text[i])) != prefix[i])
            return false;
    return true;
}
} // namespace

bool isOpenableExternalAddress (std::string_view address)
{
    // A control byte or DEL anywhere refuses the whole address.
    for (const auto c : address)
        if (static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
            return false;

    return startsWithIgnoringCase (address, "http://")
        || startsWithIgnoringCase (address, "https://")
        || startsWithIgnoringCase (address, "mailto:");
}

LaunchRateLimit::LaunchRateLimit (int maximumLaunchesIn, std::chrono::steady_clock::duration periodIn, Clock clock)
    : maximumLaunches (static_cast<std::size_t> (maximumLaunchesIn)), period (periodIn), now (std::move (clock))
{
}

bool LaunchRateLimit::tryStartOne()
{
    const std::lock_guard lock (mutex);
    // With a maximum of 0, the size check below would be true on an empty queue, and front() would
    // then be read from it.
    if (maximumLaunches == 0)
        return false;
    const auto time = now();
    // Limit 4 per 1 s with launches at 0, 0.2, 0.4 and 0.6 s: at 0.9 s the oldest is 0.9 s old and
    // the launch is refused without being recorded; at 1.0 s the oldest is popped and the launch
    // counts.
    if (recentLaunches.size() == maximumLaunches)
    {
        if (time - recentLaunches.front() < period)
            return false;
        recentLaunches.pop_front();
    }
    recentLaunches.push_back (time);
    return true;
}

void LaunchRateLimit::setClock (Clock clock)
{
    const std::lock_guard lock (mutex);
    now = std::move (clock);
    // Times read from the old clock cannot be compared with the new clock.
    recentLaunches.clear();
}

LaunchRateLimit& externalAddressLaunches()
{
    static LaunchRateLimit limit (4, std::chrono::seconds (1));
    return limit;
}

ExternalLaunch openExternalAddress (const std::string& address)
{
    if (! isOpenableExternalAddress (address))
        return ExternalLaunch::refusedAddress;
    if (! externalAddressLaunches().tryStartOne())
        return ExternalLaunch::rateLimited;
    return launchDesktopOpener (address) ? ExternalLaunch::launched : ExternalLaunch::launchFailed;
}

bool launchDesktopOpener (const std::string& target)
{
    std::string program = "setsid";
    std::string forkOption = "--fork";
    std::string launcher = "xdg-open";
    std::string argument = target;
    // posix_spawnp takes non-const char pointers, so each argument is a string of its own, and the
    // list ends in nullptr.
    std::array<char*, 5> argv { program.data(), forkOption.data(), launcher.data(), argument.data(), nullptr };

    pid_t pid = -1;
    if (::posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;

    // setsid forks the launcher off and exits at once.
    int status = 0;
    // Retried when a signal interrupts the wait.
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

} // namespace revura
