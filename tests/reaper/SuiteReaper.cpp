// revura-suite-reaper COMMAND [ARGUMENT...]
//
// Runs the command as a child subreaper, so that every process it starts which loses its parent
// is handed to us rather than to init. When the command has ended, whatever it started and still
// runs after a short grace (time for servers that were just told to stop) is listed on standard
// error, killed and reaped, and the run fails: a test suite must not leave processes behind, and
// one that hangs for ever in a forked child would otherwise go unnoticed.
//
// Exit status: the command's, or 1 when it succeeded but left processes behind; 127 when it
// cannot be started.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr auto leftoverGrace = std::chrono::seconds (10);
constexpr auto pollInterval = std::chrono::milliseconds (50);

/** Parent of every process on the machine, from /proc/PID/stat (the command name may hold
    spaces and parentheses, so fields are counted from the last ')'). */
std::map<pid_t, pid_t> parentsOfAllProcesses()
{
    std::map<pid_t, pid_t> parents;
    DIR* proc = ::opendir ("/proc");
    if (proc == nullptr)
        return parents;

    while (const auto* entry = ::readdir (proc))
    {
        char* end = nullptr;
        const auto pid = static_cast<pid_t> (std::strtol (entry->d_name, &end, 10));
        if (pid <= 0 || *end != '\0')
            continue;

        std::ifstream statFile ("/proc/" + std::string (entry->d_name) + "/stat");
        std::string stat;
        std::getline (statFile, stat);
        const auto close = stat.rfind (')');
        if (close == std::string::npos)
            continue;

        std::istringstream fields (stat.substr (close + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent)
            parents[pid] = parent;
    }
    ::closedir (proc);
    return parents;
}

std::vector<pid_t> descendantsOf (pid_t ancestor)
{
    const auto parents = parentsOfAllProcesses();
    std::set<pid_t> found { ancestor };
    bool grew = true;
    while (grew)
    {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (found.count (parent) != 0 && found.insert (pid).second)
                grew = true;
    }
    found.erase (ancestor);
    return { found.begin(), found.end() };
}

std::string commandLineOf (pid_t pid)
{
    std::ifstream file ("/proc/" + std::to_string (pid) + "/cmdline", std::ios::binary);
    std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    for (auto& c : text)
        if (c == '\0')
            c = ' ';
    return text.empty() ? "?" : text;
}

/** Collects every child that has ended; remembers the command's status when it is one of them. */
void reapEnded (pid_t command, int& commandStatus, bool& commandEnded)
{
    for (;;)
    {
        int status = 0;
        const auto pid = ::waitpid (-1, &status, WNOHANG);
        if (pid <= 0)
            return;
        if (pid == command)
        {
            commandStatus = status;
            commandEnded = true;
        }
    }
}

int exitCodeOf (int status)
{
    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: revura-suite-reaper COMMAND [ARGUMENT...]\n");
        return 2;
    }

    if (::prctl (PR_SET_CHILD_SUBREAPER, 1) != 0)
    {
        std::fprintf (stderr, "revura-suite-reaper: cannot become a child subreaper: %s\n", std::strerror (errno));
        return 127;
    }

    pid_t command = -1;
    if (const auto error = ::posix_spawnp (&command, argv[1], nullptr, nullptr, argv + 1, environ); error != 0)
    {
        std::fprintf (stderr, "revura-suite-reaper: cannot start %s: %s\n", argv[1], std::strerror (error));
        return 127;
    }

    // Signals that end the run reach the command (the terminal sends them to the whole group).
    int commandStatus = 0;
    bool commandEnded = false;
    while (! commandEnded)
    {
        int status = 0;
        const auto pid = ::waitpid (-1, &status, 0);
        if (pid == command)
        {
            commandStatus = status;
            commandEnded = true;
        }
        else if (pid < 0 && errno != EINTR)
            break;
    }

    const auto deadline = std::chrono::steady_clock::now() + leftoverGrace;
    auto leftovers = descendantsOf (::getpid());
    while (! leftovers.empty() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (pollInterval);
        reapEnded (command, commandStatus, commandEnded);
        leftovers = descendantsOf (::getpid());
    }

    auto exitCode = exitCodeOf (commandStatus);
    if (leftovers.empty())
        return exitCode;

    std::fprintf (stderr, "revura-suite-reaper: %zu process(es) outlived %s by %lld s; killing them:\n",
                  leftovers.size(), argv[1], static_cast<long long> (leftoverGrace.count()));
    for (const auto pid : leftovers)
        std::fprintf (stderr, "  %d %s\n", pid, commandLineOf (pid).c_str());

    // Killed until none is left: a parent that dies hands its children to us, and one that was
    // forking may have made another.
    while (! (leftovers = descendantsOf (::getpid())).empty())
    {
        for (const auto pid : leftovers)
            ::kill (pid, SIGKILL);
        std::this_thread::sleep_for (pollInterval);
        reapEnded (command, commandStatus, commandEnded);
    }

    return exitCode != 0 ? exitCode : 1;
}
