#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace revura::process
{

/** Turns the command line of a program into the one that runs it with administrator rights, or
    gives nothing when elevation is refused or not possible. */
using ElevationStep = std::function<std::optional<std::vector<std::string>> (const std::vector<std::string>& commandLine)>;

/** The system's elevation: the command line behind "pkexec" (which asks the user through the
    desktop's authentication agent); nothing when pkexec is not installed. */
ElevationStep pkexecElevation();

/** The environment a started program gets instead of the host's: only the variables a desktop
    program needs (display, session bus, runtime folder, home, language) taken from the host, and
    a standard PATH; never the host's loader settings such as LD_PRELOAD. */
std::vector<std::string> cleanEnvironment();

/** A started program that this process waits for, or leaves to run on.

    Threads: one thread at a time; the stop token passed to wait may be triggered from any thread.
*/
class ChildProcess
{
public:
    /** Starts the program commandLine[0] with commandLine as its arguments (no shell), the given
        environment, standard input from /dev/null, every descriptor above standard error closed,
        default signal handling and a session of its own. Throws std::system_error when it cannot
        start. */
    static ChildProcess spawn (const std::vector<std::string>& commandLine, const std::vector<std::string>& environment);

    ChildProcess (ChildProcess&& other) noexcept;
    ChildProcess& operator= (ChildProcess&&) = delete;
    /** A child not waited for to its end is never stopped; it is handed to the process-wide
        reaper (which needs the kernel's pid descriptors, Linux 5.3 and later). */
    ~ChildProcess();

    pid_t pid() const noexcept { return processId; }

    /** Waits until the program ends and gives its wait status, or gives nothing at once when stop
        is requested first: the program then runs on and is reaped when it ends. */
    std::optional<int> wait (std::stop_token stop);

private:
    ChildProcess (pid_t pid, int pidDescriptor) noexcept;

    pid_t processId = -1;
    int pidDescriptor = -1;
    bool reaped = false;
};

} // namespace revura::process
