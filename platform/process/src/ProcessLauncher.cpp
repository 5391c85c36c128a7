#include <revura/process/ProcessLauncher.h>

#include "ChildReaper.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace revura::process
{
namespace
{

[[noreturn]] void throwSystemError (int code, const char* what)
{
    throw std::system_error (code, std::generic_category(), what);
}

/** posix_spawn's attributes and file actions, released however the start ends. */
class SpawnSettings
{
public:
    SpawnSettings()
    {
        if (const int code = ::posix_spawnattr_init (&attributes); code != 0)
            throwSystemError (code, "posix_spawnattr_init");
        if (const int code = ::posix_spawn_file_actions_init (&actions); code != 0)
        {
            ::posix_spawnattr_destroy (&attributes);
            throwSystemError (code, "posix_spawn_file_actions_init");
        }
    }

    ~SpawnSettings()
    {
        ::posix_spawn_file_actions_destroy (&actions);
        ::posix_spawnattr_destroy (&attributes);
    }

    SpawnSettings (const SpawnSettings&) = delete;
    SpawnSettings& operator= (const SpawnSettings&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

struct OwnedDescriptor
{
    int descriptor;
    ~OwnedDescriptor()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }
};

void check (int code, const char* what)
{
    if (code != 0)
        throwSystemError (code, what);
}

std::vector<char*> pointersOf (const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (const auto& text : texts)
        pointers.push_back (const_cast<char*> (text.c_str()));
    pointers.push_back (nullptr);
    return pointers;
}

} // namespace

ElevationStep pkexecElevation()
{
    return [] (const std::vector<std::string>& commandLine) -> std::optional<std::vector<std::string>>
    {
        for (const char* candidate : { "/usr/bin/pkexec", "/bin/pkexec" })
        {
            if (::access (candidate, X_OK) == 0)
            {
                std::vector<std::string> elevated { candidate };
                elevated.insert (elevated.end(), commandLine.begin(), commandLine.end());
                return elevated;
            }
        }
        return std::nullopt;
    };
}

std::vector<std::string> cleanEnvironment()
{
    std::vector<std::string> environment { "PATH=/usr/local/bin:/usr/bin:/bin" };
    for (const char* name : { "HOME", "USER", "LOGNAME", "LANG", "LC_ALL", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                              "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS" })
        if (const char* value = std::getenv (name))
            environment.push_back (std::string (name) + "=" + value);
    return environment;
}

ChildProcess ChildProcess::spawn (const std::vector<std::string>& commandLine, const std::vector<std::string>& environment)
{
    if (commandLine.empty())
        throwSystemError (EINVAL, "no program to start");

    SpawnSettings settings;
    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    check (::posix_spawnattr_setsigmask (&settings.attributes, &noSignals), "posix_spawnattr_setsigmask");
    check (::posix_spawnattr_setsigdefault (&settings.attributes, &allSignals), "posix_spawnattr_setsigdefault");
    check (::posix_spawnattr_setflags (&settings.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
           "posix_spawnattr_setflags");
    check (::posix_spawn_file_actions_addopen (&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
           "posix_spawn_file_actions_addopen");
    check (::posix_spawn_file_actions_addclosefrom_np (&settings.actions, STDERR_FILENO + 1), "posix_spawn_file_actions_addclosefrom_np");

    auto arguments = pointersOf (commandLine);
    auto variables = pointersOf (environment);
    pid_t pid = -1;
    check (::posix_spawn (&pid, commandLine.front().c_str(), &settings.actions, &settings.attributes, arguments.data(), variables.data()),
           "posix_spawn");

    // Without a pid descriptor the wait falls back to polling the child's status.
    // Through syscall: this C library's pidfd header is not usable from C++.
    const int descriptor = static_cast<int> (::syscall (SYS_pidfd_open, pid, 0));
    return ChildProcess (pid, descriptor);
}

ChildProcess::ChildProcess (pid_t pid, int descriptor) noexcept : processId (pid), pidDescriptor (descriptor)
{
}

ChildProcess::ChildProcess (ChildProcess&& other) noexcept
    : processId (std::exchange (other.processId, -1)),
      pidDescriptor (std::exchange (other.pidDescriptor, -1)),
      reaped (std::exchange (other.reaped, true))
{
}

ChildProcess::~ChildProcess()
{
    if (processId < 0 || reaped)
    {
        if (pidDescriptor >= 0)
            ::close (pidDescriptor);
        return;
    }
    if (pidDescriptor >= 0)
        ChildReaper::instance().adopt (processId, pidDescriptor);
}

std::optional<int> ChildProcess::wait (std::stop_token stop)
{
    const OwnedDescriptor wake { ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK) };
    if (wake.descriptor < 0)
        throwSystemError (errno, "eventfd");
    // Declared after the descriptor, so it is gone before the descriptor closes.
    const std::stop_callback onStop (stop, [descriptor = wake.descriptor]
    {
        const std::uint64_t one = 1;
        (void) ::write (descriptor, &one, sizeof one);
    });

    while (! stop.stop_requested())
    {
        std::array<pollfd, 2> watched { { { wake.descriptor, POLLIN, 0 }, { pidDescriptor, POLLIN, 0 } } };
        // Without a pid descriptor poll only sees the stop request; the status is looked at every 50 ms.
        if (::poll (watched.data(), pidDescriptor >= 0 ? 2 : 1, pidDescriptor >= 0 ? -1 : 50) < 0 && errno != EINTR)
            throwSystemError (errno, "poll");

        int status = 0;
        const auto waited = ::waitpid (processId, &status, WNOHANG);
        if (waited == processId)
        {
            reaped = true;
            return status;
        }
        if (waited < 0 && errno == ECHILD) // the host reaped it itself: it has ended, its status is gone
        {
            reaped = true;
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace revura::process
