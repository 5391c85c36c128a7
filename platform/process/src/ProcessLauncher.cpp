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
#include <sys/stat.h>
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

    int release() noexcept { return std::exchange (descriptor, -1); }
};

/** The system's own program of that name: /usr/bin/name or else /bin/name, never one found on
    the host's PATH, whose first folders may hold anything. */
std::optional<std::string> systemProgram (std::string_view name)
{
    for (const std::string_view folder : { "/usr/bin/", "/bin/" })
    {
        auto candidate = std::string (folder) + std::string (name);
        struct stat status {};
        if (::stat (candidate.c_str(), &status) == 0 && S_ISREG (status.st_mode) && ::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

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

/** A program started with these settings gets default signal handling, no blocked signals and a
    session of its own (so the host's terminal and its signals never reach it). */
void startsInASessionOfItsOwn (SpawnSettings& settings)
{
    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    check (::posix_spawnattr_setsigmask (&settings.attributes, &noSignals), "posix_spawnattr_setsigmask");
    check (::posix_spawnattr_setsigdefault (&settings.attributes, &allSignals), "posix_spawnattr_setsigdefault");
    check (::posix_spawnattr_setflags (&settings.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
           "posix_spawnattr_setflags");
}

/** Hands the reading end of a child's output pipe, which this process reads no more, to a "cat" of
    its own (the system's) that reads it to its end and discards it: no program still writing there
    then blocks on a full pipe, or is killed by a pipe without a reader, not even once this process
    has ended. Without cat the pipe is closed. */
void handOverOutput (int outputDescriptor)
{
    const OwnedDescriptor output { outputDescriptor };
    const auto cat = systemProgram ("cat");
    if (! cat || ::fcntl (output.descriptor, F_SETFL, 0) != 0) // cat needs its input blocking
        return;
    try
    {
        SpawnSettings settings;
        startsInASessionOfItsOwn (settings);
        check (::posix_spawn_file_actions_adddup2 (&settings.actions, output.descriptor, STDIN_FILENO), "posix_spawn_file_actions_adddup2");
        check (::posix_spawn_file_actions_addopen (&settings.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0), "posix_spawn_file_actions_addopen");
        check (::posix_spawn_file_actions_adddup2 (&settings.actions, STDOUT_FILENO, STDERR_FILENO), "posix_spawn_file_actions_adddup2");
        check (::posix_spawn_file_actions_addclosefrom_np (&settings.actions, STDERR_FILENO + 1), "posix_spawn_file_actions_addclosefrom_np");
        const std::vector<std::string> commandLine { *cat };
        auto arguments = pointersOf (commandLine);
        char* noVariables[] = { nullptr };
        pid_t pid = -1;
        check (::posix_spawn (&pid, cat->c_str(), &settings.actions, &settings.attributes, arguments.data(), noVariables), "posix_spawn");
        const int pidDescriptor = static_cast<int> (::syscall (SYS_pidfd_open, pid, 0));
        if (pidDescriptor >= 0)
            ChildReaper::instance().adopt (pid, pidDescriptor);
    }
    catch (const std::system_error&)
    {
        // Closed instead: a program that writes there after all ends with SIGPIPE.
    }
}

} // namespace

ElevationStep pkexecElevation()
{
    return {
        [] (const std::vector<std::string>& commandLine) -> std::optional<std::vector<std::string>>
        {
            // The program that asks for the administrator's password must be the system's own.
            const auto pkexec = systemProgram ("pkexec");
            if (! pkexec)
                return std::nullopt;
            std::vector<std::string> elevated { *pkexec };
            elevated.insert (elevated.end(), commandLine.begin(), commandLine.end());
            return elevated;
        },
        [] (int waitStatus) -> std::optional<std::string>
        {
            if (WIFEXITED (waitStatus) && WEXITSTATUS (waitStatus) == 126)
                return "the password prompt was dismissed";
            if (WIFEXITED (waitStatus) && WEXITSTATUS (waitStatus) == 127)
                return "administrator rights were refused";
            return std::nullopt;
        }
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
    startsInASessionOfItsOwn (settings);
    check (::posix_spawn_file_actions_addopen (&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
           "posix_spawn_file_actions_addopen");

    // Close-on-exec, so no program another thread starts meanwhile keeps the pipe open; the copies
    // made for the child lose that flag. Only this end is non-blocking: the child's stays blocking.
    std::array<int, 2> pipeEnds {};
    if (::pipe2 (pipeEnds.data(), O_CLOEXEC) != 0)
        throwSystemError (errno, "pipe2");
    OwnedDescriptor outputReader { pipeEnds[0] };
    const OwnedDescriptor outputWriter { pipeEnds[1] };
    if (::fcntl (outputReader.descriptor, F_SETFL, O_NONBLOCK) != 0)
        throwSystemError (errno, "fcntl");
    check (::posix_spawn_file_actions_adddup2 (&settings.actions, outputWriter.descriptor, STDOUT_FILENO), "posix_spawn_file_actions_adddup2");
    check (::posix_spawn_file_actions_adddup2 (&settings.actions, outputWriter.descriptor, STDERR_FILENO), "posix_spawn_file_actions_adddup2");
    check (::posix_spawn_file_actions_addclosefrom_np (&settings.actions, STDERR_FILENO + 1), "posix_spawn_file_actions_addclosefrom_np");

    auto arguments = pointersOf (commandLine);
    auto variables = pointersOf (environment);
    pid_t pid = -1;
    check (::posix_spawn (&pid, commandLine.front().c_str(), &settings.actions, &settings.attributes, arguments.data(), variables.data()),
           "posix_spawn");

    // Without a pid descriptor the wait falls back to polling the child's status.
    // Through syscall: this C library's pidfd header is not usable from C++.
    const int descriptor = static_cast<int> (::syscall (SYS_pidfd_open, pid, 0));
    return ChildProcess (pid, descriptor, outputReader.release());
}

ChildProcess::ChildProcess (pid_t pid, int descriptor, int output) noexcept
    : processId (pid), pidDescriptor (descriptor), outputDescriptor (output)
{
}

ChildProcess::ChildProcess (ChildProcess&& other) noexcept
    : processId (std::exchange (other.processId, -1)),
      pidDescriptor (std::exchange (other.pidDescriptor, -1)),
      outputDescriptor (std::exchange (other.outputDescriptor, -1)),
      reaped (std::exchange (other.reaped, true))
{
}

ChildProcess::~ChildProcess()
{
    if (outputDescriptor >= 0)
        handOverOutput (outputDescriptor);
    if (processId < 0 || reaped)
    {
        if (pidDescriptor >= 0)
            ::close (pidDescriptor);
        return;
    }
    if (pidDescriptor >= 0)
        ChildReaper::instance().adopt (processId, pidDescriptor);
}

std::optional<int> ChildProcess::wait (std::stop_token stop, const OutputSink& output)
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

    const auto ended = [&] (int status)
    {
        reaped = true;
        // What the program wrote before it ended is in the pipe; a program it started and left
        // running may write on, so this reads at most 16 pieces (1 MiB, more than a full pipe of
        // the default size holds), then hands the rest over.
        for (int piece = 0; piece < 16 && readOutput (output); ++piece)
        {
        }
        if (outputDescriptor >= 0)
            handOverOutput (std::exchange (outputDescriptor, -1));
        return status;
    };

    while (! stop.stop_requested())
    {
        // Negative descriptors are skipped by poll. Without a pid descriptor poll only sees the
        // stop request and the output; the status is looked at every 50 ms.
        std::array<pollfd, 3> watched { { { wake.descriptor, POLLIN, 0 }, { pidDescriptor, POLLIN, 0 }, { outputDescriptor, POLLIN, 0 } } };
        if (::poll (watched.data(), watched.size(), pidDescriptor >= 0 ? -1 : 50) < 0 && errno != EINTR)
            throwSystemError (errno, "poll");
        if (watched[2].revents != 0)
            readOutput (output);

        int status = 0;
        const auto waited = ::waitpid (processId, &status, WNOHANG);
        if (waited == processId)
            return ended (status);
        if (waited < 0 && errno == ECHILD) // the host reaped it itself: it has ended, its status is gone
            return ended (0);
    }
    return std::nullopt;
}

bool ChildProcess::readOutput (const OutputSink& output)
{
    if (outputDescriptor < 0)
        return false;
    std::array<char, 64 * 1024> piece;
    const auto count = ::read (outputDescriptor, piece.data(), piece.size());
    if (count > 0)
    {
        if (output)
            output (std::string_view (piece.data(), static_cast<std::size_t> (count)));
        return true;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    ::close (std::exchange (outputDescriptor, -1)); // every writer has closed it, or it cannot be read
    return false;
}

} // namespace revura::process
