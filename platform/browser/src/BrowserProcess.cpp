#include "revura/browser/BrowserProcess.h"

#include "revura/browser/FrameDecoder.h"
#include "revura/browser/HelperEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace revura::browser
{
namespace
{
    constexpr int helperChannelFd = 3;
    constexpr std::size_t readChunkBytes = 256 * 1024;

    std::string systemError (const char* what, int error)
    {
        return std::string (what) + ": " + std::strerror (error);
    }

    /** posix_spawn file actions, released on every path. */
    class SpawnFileActions
    {
    public:
        SpawnFileActions() { ::posix_spawn_file_actions_init (&actions); }
        ~SpawnFileActions() { ::posix_spawn_file_actions_destroy (&actions); }
        SpawnFileActions (const SpawnFileActions&) = delete;
        SpawnFileActions& operator= (const SpawnFileActions&) = delete;
        posix_spawn_file_actions_t* get() noexcept { return &actions; }

    private:
        posix_spawn_file_actions_t actions;
    };

    std::vector<char*> pointersTo (std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (auto& text : texts)
            pointers.push_back (text.data());
        pointers.push_back (nullptr);
        return pointers;
    }

    /** A close-on-exec copy numbered 10 or more (the original is closed), so that the child's
        dup2 onto descriptors 1 to 3 cannot collide with it; everything from 4 up is then closed
        in the child, whatever the host leaked. */
    UniqueFd liftedAboveStandardNumbers (UniqueFd fd, const char* failure)
    {
        UniqueFd lifted (::fcntl (fd.get(), F_DUPFD_CLOEXEC, 10));
        if (! lifted)
            throw BrowserProcessError (systemError (failure, errno));
        return lifted;
    }

    HelperExitStatus statusFromWait (int status)
    {
        if (WIFEXITED (status))
            return { HelperExitStatus::Kind::exited, WEXITSTATUS (status) };
        if (WIFSIGNALED (status))
            return { HelperExitStatus::Kind::signalled, WTERMSIG (status) };
        return {};
    }
} // namespace

BrowserProcess::BrowserProcess (const std::string& helperPath, const std::vector<std::string>& extraArguments)
{
    int ends[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw BrowserProcessError (systemError ("cannot create the helper channel", errno));

    UniqueFd ours (ends[0]);
    const auto theirsHigh = liftedAboveStandardNumbers (UniqueFd (ends[1]), "cannot prepare the helper channel");

    // The helper's standard output and error, and those of the processes it starts, are a pipe
    // of ours: the host's own streams are not theirs to write into, and what they say goes to
    // the plug-in's log. A large pipe keeps a burst of warnings from stalling the helper while
    // the plug-in's thread is busy.
    int outputEnds[2];
    if (::pipe2 (outputEnds, O_CLOEXEC) != 0)
        throw BrowserProcessError (systemError ("cannot create the helper's output pipe", errno));
    UniqueFd outputOurs (outputEnds[0]);
    const auto outputTheirsHigh = liftedAboveStandardNumbers (UniqueFd (outputEnds[1]), "cannot prepare the helper's output pipe");
    ::fcntl (outputOurs.get(), F_SETPIPE_SZ, outputPipeBytes);

    SpawnFileActions actions;
    ::posix_spawn_file_actions_addopen (actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2 (actions.get(), outputTheirsHigh.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2 (actions.get(), outputTheirsHigh.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_adddup2 (actions.get(), theirsHigh.get(), helperChannelFd);
    ::posix_spawn_file_actions_addclosefrom_np (actions.get(), helperChannelFd + 1);

    std::vector<std::string> arguments { helperPath,
                                         "--channel-fd=" + std::to_string (helperChannelFd),
                                         "--parent-pid=" + std::to_string (::getpid()) };
    arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());
    auto environment = buildHelperEnvironment (environ);

    auto argv = pointersTo (arguments);
    auto envp = pointersTo (environment);

    pid_t pid = -1;
    const auto error = ::posix_spawn (&pid, helperPath.c_str(), actions.get(), nullptr, argv.data(), envp.data());
    if (error != 0)
        throw BrowserProcessError (systemError (("cannot start " + helperPath).c_str(), error));

    childPid = pid;
    pidFd.reset (static_cast<int> (::syscall (SYS_pidfd_open, pid, 0)));

    const auto flags = ::fcntl (ours.get(), F_GETFL);
    ::fcntl (ours.get(), F_SETFL, flags | O_NONBLOCK);
    channel = std::move (ours);
    ::fcntl (outputOurs.get(), F_SETFL, ::fcntl (outputOurs.get(), F_GETFL) | O_NONBLOCK);
    output = std::move (outputOurs);
}

BrowserProcess::~BrowserProcess()
{
    // End-of-stream on its channel is the helper's signal to quit; its page state is in its
    // profile folder already, so a short grace is enough before it is killed.
    channel.reset();
    reap (std::chrono::milliseconds (1000));
}

bool BrowserProcess::send (std::span<const std::uint8_t> frame)
{
    if (! channel)
        return false;

    while (! frame.empty())
    {
        const auto written = ::send (channel.get(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);

        if (written > 0)
        {
            frame = frame.subspan (static_cast<std::size_t> (written));
            continue;
        }

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd waitFor { channel.get(), POLLOUT, 0 };
            const auto ready = ::poll (&waitFor, 1, static_cast<int> (stallTimeout.count()));

            if (ready > 0 && (waitFor.revents & POLLOUT) != 0)
                continue;
            if (ready < 0 && errno == EINTR)
                continue;
        }

        return false;
    }

    return true;
}

BrowserProcess::ReadResult BrowserProcess::readAvailable (FrameDecoder& decoder)
{
    if (! channel)
        return ReadResult::endOfStream;

    for (;;)
    {
        auto space = decoder.prepareWrite (readChunkBytes);
        const auto received = ::recv (channel.get(), space.data(), space.size(), MSG_DONTWAIT);

        if (received > 0)
        {
            decoder.commitWrite (static_cast<std::size_t> (received));
            continue;
        }

        if (received < 0 && errno == EINTR)
            continue;

        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadResult::drained;

        return ReadResult::endOfStream;
    }
}

void BrowserProcess::readOutput (std::string& text)
{
    if (! output)
        return;

    char chunk[4096];
    for (;;)
    {
        const auto received = ::read (output.get(), chunk, sizeof (chunk));

        if (received > 0)
        {
            text.append (chunk, static_cast<std::size_t> (received));
            continue;
        }

        if (received < 0 && errno == EINTR)
            continue;

        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;

        // Every writer is gone: a pipe at end-of-stream would be readable for ever.
        output.reset();
        return;
    }
}

void BrowserProcess::kill() noexcept
{
    if (! reaped && childPid > 0)
        ::kill (childPid, SIGKILL);
}

bool BrowserProcess::waitForExit (std::chrono::milliseconds timeout)
{
    if (pidFd)
    {
        pollfd waitFor { pidFd.get(), POLLIN, 0 };
        int ready;
        do
            ready = ::poll (&waitFor, 1, static_cast<int> (timeout.count()));
        while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

    // Kernels without pidfd: poll the child's state.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        siginfo_t info {};
        if (::waitid (P_PID, static_cast<id_t> (childPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

HelperExitStatus BrowserProcess::reap (std::chrono::milliseconds grace)
{
    if (reaped || childPid <= 0)
        return exitStatus;

    if (! waitForExit (grace))
        ::kill (childPid, SIGKILL);

    int status = 0;
    pid_t result;
    do
        result = ::waitpid (childPid, &status, 0);
    while (result < 0 && errno == EINTR);

    // A host that ignores SIGCHLD or reaps every child itself leaves nothing to collect.
    exitStatus = result == childPid ? statusFromWait (status) : HelperExitStatus {};
    reaped = true;
    pidFd.reset();
    silenceChannel();
    return exitStatus;
}

void BrowserProcess::silenceChannel() noexcept
{
    if (! channel)
        return;

    // An eventfd that is never written is never readable; dup3 puts it under the same number so
    // that whoever registered the number with an event loop is not left with a dangling one.
    UniqueFd quiet (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (quiet)
        ::dup3 (quiet.get(), channel.get(), O_CLOEXEC);
}

} // namespace revura::browser
