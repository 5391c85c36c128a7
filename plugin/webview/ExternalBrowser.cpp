#include "ExternalBrowser.h"

#include <array>
#include <cctype>
#include <spawn.h>
#include <sys/wait.h>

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
    for (const auto c : address)
        if (static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
            return false;

    return startsWithIgnoringCase (address, "http://")
        || startsWithIgnoringCase (address, "https://")
        || startsWithIgnoringCase (address, "mailto:");
}

bool openExternalAddress (const std::string& address)
{
    return isOpenableExternalAddress (address) && launchDesktopOpener (address);
}

bool launchDesktopOpener (const std::string& target)
{
    std::string program = "setsid";
    std::string forkOption = "--fork";
    std::string launcher = "xdg-open";
    std::string argument = target;
    std::array<char*, 5> argv { program.data(), forkOption.data(), launcher.data(), argument.data(), nullptr };

    pid_t pid = -1;
    if (::posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;

    // setsid forks the launcher off and exits at once.
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

} // namespace revura
