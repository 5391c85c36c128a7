/*
 * Launches the host program as a child process with a filtered environment and a temporary home
 * folder for each runner. It reads the child's standard output and standard error together, then
 * parses each output line that starts with '{' as a JSON event. HostRun lets tests pick events by
 * their "event" member. The home folder lasts as long as the HostRunner: it is emptied in the
 * constructor, removed in the destructor and shared by every run made through that runner.
 */
#include "HostRunner.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace revura::test
{
namespace fs = std::filesystem;

std::vector<nlohmann::json> HostRun::eventsNamed (const std::string& name) const
{
    std::vector<nlohmann::json> found;
    for (const auto& event : events)
        if (event.value ("event", "") == name)
            found.push_back (event);
    return found;
}

nlohmann::json HostRun::onlyEventNamed (const std::string& name) const
{
    const auto found = eventsNamed (name);
    // Zero matches and several matches both throw, with the whole output in the message, so a
    // missing event and a repeated one fail the same way.
    if (found.size() != 1)
        throw std::runtime_error ("expected one \"" + name + "\" event in:\n" + output);
    return found.front();
}

HostRunner::HostRunner()
{
    // The process id keeps folders apart between test processes running at once, and the shared
    // counter keeps them apart between runners in one process. The remove_all clears a folder an
    // earlier process with the same id left behind.
    static std::atomic<int> counter { 0 };
    homeFolder = fs::temp_directory_path() / ("revura-host-home-" + std::to_string (::getpid()) + "-" + std::to_string (counter++));
    fs::remove_all (homeFolder);
    fs::create_directories (homeFolder);
}

HostRunner::~HostRunner()
{
    std::error_code ignored;
    fs::remove_all (homeFolder, ignored);
}

fs::path HostRunner::dataFolder (const std::string& productFolder) const
{
    return homeFolder / ".config" / "Revura" / productFolder;
}

HostRun HostRunner::run (const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) const
{
    // The run gets its own home (the data folders default to ~/.config and the page's to
    // ~/.local/share and ~/.cache) and no display.
    const auto isReplaced = [] (const std::string& variable) {
        // rfind at position 0 is a prefix test. Each prefix includes "=", so a variable such as
        // HOMEDIR is kept.
        for (const auto* name : { "HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=" })
            if (variable.rfind (name, 0) == 0)
                return true;
        return false;
    };
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (! isReplaced (*entry))
            environment.emplace_back (*entry);
    // Extra variables come after this HOME, so a caller can bring back a display with, for
    // example, "DISPLAY=:5".
    environment.push_back ("HOME=" + homeFolder.string());
    environment.insert (environment.end(), extraEnvironment.begin(), extraEnvironment.end());

    std::vector<std::string> argv { REVURA_HOST_PROGRAM };
    argv.insert (argv.end(), arguments.begin(), arguments.end());

    // execve takes null-terminated arrays of mutable char pointers. These point into argv and
    // environment, which must stay alive and unchanged until execve runs.
    std::vector<char*> argvPointers;
    for (auto& word : argv)
        argvPointers.push_back (word.data());
    argvPointers.push_back (nullptr);
    std::vector<char*> environmentPointers;
    for (auto& variable : environment)
        environmentPointers.push_back (variable.data());
    environmentPointers.push_back (nullptr);

    int outputEnds[2], errorEnds[2];
    if (::pipe (outputEnds) != 0 || ::pipe (errorEnds) != 0)
        throw std::runtime_error ("pipe failed");

    const auto pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (outputEnds[1], STDOUT_FILENO);
        ::dup2 (errorEnds[1], STDERR_FILENO);
        // After dup2 the child's standard output and error refer to the write ends, so all four
        // original descriptors can be closed. The parent closes its own write ends so that its
        // reads see end of file once the child has exited.
        for (const auto fd : { outputEnds[0], outputEnds[1], errorEnds[0], errorEnds[1] })
            ::close (fd);
        ::execve (argvPointers[0], argvPointers.data(), environmentPointers.data());
        ::_exit (127);
    }
    ::close (outputEnds[1]);
    ::close (errorEnds[1]);

    // Both streams are read as they come: a host that fills one pipe while we wait on the
    // other would never end.
    HostRun run;
    // poll also reports POLLHUP when the writer has closed, so a finished stream still wakes the
    // loop, and read then returns 0.
    pollfd streams[] { { outputEnds[0], POLLIN, 0 }, { errorEnds[0], POLLIN, 0 } };
    std::string* texts[] { &run.output, &run.errors };
    // The loop ends only when both streams have hit end of file or a read error.
    for (int open = 2; open > 0;)
    {
        // A timeout of -1 waits without limit.
        if (::poll (streams, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            throw std::runtime_error ("poll failed");
        }
        for (int i = 0; i < 2; ++i)
        {
            // Streams already closed, or with nothing to report, are skipped.
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            char buffer[4096];
            const auto n = ::read (streams[i].fd, buffer, sizeof buffer);
            if (n > 0)
            {
                texts[i]->append (buffer, static_cast<std::size_t> (n));
                // Shown with the test's own output as it comes, so a host that hangs until the
                // test is killed has still shown what it said.
                if (i == 1)
                    std::cerr.write (buffer, n) << std::flush;
            }
            else if (n == 0 || errno != EINTR)
            {
                ::close (streams[i].fd);
                // poll ignores an entry with a negative descriptor, so a closed stream stops being
                // watched.
                streams[i].fd = -1;
                --open;
            }
        }
    }

    int status = 0;
    ::waitpid (pid, &status, 0);
    // A normal exit gives its own status. A death by signal gives 128 plus the signal number, so
    // SIGSEGV (11) becomes 139.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

    // Only lines starting with '{' become events; the plug-ins' other console lines stay only in
    // output. json::parse throws on such a line if it is not valid JSON, so run ends with an
    // exception.
    std::istringstream lines (run.output);
    for (std::string line; std::getline (lines, line);)
        if (! line.empty() && line.front() == '{')
            run.events.push_back (nlohmann::json::parse (line));
    return run;
}

std::string bundlePath (const std::string& productName)
{
    // For example, bundlePath(dedivu) gives the bundles folder followed by "/Revura Dedivu.vst3".
    return std::string (REVURA_BUNDLES_DIR) + "/" + productName + ".vst3";
}

fs::path moduleFile (const std::string& productName)
{
    // The shared library inside the bundle's x86_64-linux folder has the product's name.
    return fs::path (bundlePath (productName)) / "Contents" / "x86_64-linux" / (productName + ".so");
}

std::string readFile (const fs::path& file)
{
    // Binary mode keeps bytes unchanged, so the WAV header can be checked byte by byte.
    std::ifstream in (file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace revura::test
