/*
 * Gives tests an X display. It either reuses a non-empty DISPLAY or spawns Xvfb with -displayfd
 * and reads back the display number Xvfb reports through a pipe. On success DISPLAY is pointed at
 * the new server. The destructor restores the former DISPLAY, or unsets it, then stops and reaps
 * the server. On failure isAvailable() stays false and problem() holds the reason.
 */
#include "XvfbDisplay.h"

#include "revura/browser/UniqueFd.h"

#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace revura::browser::testing
{

XvfbDisplay::XvfbDisplay (Server server)
{
    // A non-empty DISPLAY is remembered for restoring later. With Server::current it is used as-is
    // and no server starts, but Server::own starts a server regardless.
    if (const char* display = std::getenv ("DISPLAY"); display != nullptr && *display != '\0')
    {
        previousDisplay = display;
        if (server == Server::current)
        {
            available = true;
            return;
        }
    }

    // A server of our own stays off the low display numbers: JUCE falls back to ":0" when
    // DISPLAY is unset, and programs run without a display must not find ours there.
    std::string number;
    // Candidates lie in 100 to 899, starting from a pid-based offset and stepping by 7, with up to
    // 50 tries. For pid 1234 the first two are 100 + 1234 % 800 = 534 and then 541. Otherwise -1
    // lets Xvfb choose a free number itself.
    if (server == Server::own)
        for (int attempt = 0; attempt < 50 && number.empty(); ++attempt)
            number = start (100 + (static_cast<int> (::getpid()) + attempt * 7) % 800);
    else
        number = start (-1);
    // On failure, start() has already set the failure text, and DISPLAY is left untouched.
    if (number.empty())
        return;

    ::setenv ("DISPLAY", (":" + number).c_str(), 1);
    available = true;
}

std::string XvfbDisplay::start (int displayNumber)
{
    int ends[2];
    // O_CLOEXEC keeps both ends out of the child. The dup2 action places the write end on fd 3,
    // and that new descriptor does not inherit the close-on-exec flag.
    if (::pipe2 (ends, O_CLOEXEC) != 0)
    {
        failure = "cannot create a pipe";
        return {};
    }
    UniqueFd readEnd (ends[0]);
    UniqueFd writeEnd (ends[1]);

    constexpr int reportFd = 3;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, writeEnd.get(), reportFd);

    // Without -noreset the server resets whenever its last client leaves, and a test that
    // connects during the reset between two others is refused.
    std::vector<std::string> arguments { "Xvfb", "-displayfd", std::to_string (reportFd), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset" };
    // An explicit display number has to come right after the program name.
    if (displayNumber >= 0)
        arguments.insert (arguments.begin() + 1, ":" + std::to_string (displayNumber));
    // argv points into the strings held by arguments, so arguments must stay alive until
    // posix_spawnp returns.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    const auto error = ::posix_spawnp (&serverPid, "Xvfb", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy (&actions);
    // The parent must close its write end so that read() sees end-of-file if Xvfb exits without
    // reporting, rather than waiting on the parent's own open copy.
    writeEnd.reset();

    if (error != 0)
    {
        serverPid = -1;
        failure = "cannot start Xvfb";
        return {};
    }

    std::string number;
    // Collects the reported number one byte at a time. It stops at the newline, at end-of-file or
    // a read error, or after 10 s with no data.
    for (;;)
    {
        pollfd readable { readEnd.get(), POLLIN, 0 };
        if (::poll (&readable, 1, 10000) <= 0)
            break;
        char c;
        if (::read (readEnd.get(), &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }

    // The server is stopped and reaped so no zombie or stray server is left behind.
    if (number.empty())
    {
        failure = "Xvfb did not report a display";
        ::kill (serverPid, SIGTERM);
        ::waitpid (serverPid, nullptr, 0);
        serverPid = -1;
        return {};
    }
    return number;
}

XvfbDisplay::~XvfbDisplay()
{
    // With Server::current, or after a failed start, no server exists, and DISPLAY is left as it
    // was.
    if (serverPid <= 0)
        return;

    if (previousDisplay.empty())
        ::unsetenv ("DISPLAY");
    else
        ::setenv ("DISPLAY", previousDisplay.c_str(), 1);
    ::kill (serverPid, SIGTERM);
    ::waitpid (serverPid, nullptr, 0);
}

} // namespace revura::browser::testing
