#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace revura::process
{

/** A way to run a program with administrator rights. */
struct ElevationStep
{
    /** The command line that runs the program of commandLine with administrator rights, or
        nothing when elevation is not possible. */
    std::function<std::optional<std::vector<std::string>> (const std::vector<std::string>& commandLine)> commandLine;

    /** Why the rights were not given, read from the wait status of the elevated command line once
        it has ended; nothing when the program ran. Left empty, the program is taken to have run. */
    std::function<std::optional<std::string> (int waitStatus)> refusal;
};

/** The system's elevation: the command line behind /usr/bin/pkexec or else /bin/pkexec (which asks
    the user through the desktop's authentication agent), never one found on the host's PATH;
    nothing when there is none. pkexec
    ends with status 126 when the user dismisses the password prompt and 127 when the rights are
    refused: both read as a refusal (a program that itself ends with 126 or 127 reads the same). */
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
        environment, standard input from /dev/null, standard output and error into a pipe that
        wait reads (never this process's own), every other descriptor closed, default signal
        handling and a session of its own. Throws std::system_error when it cannot start. */
    static ChildProcess spawn (const std::vector<std::string>& commandLine, const std::vector<std::string>& environment);

    ChildProcess (ChildProcess&& other) noexcept;
    ChildProcess& operator= (ChildProcess&&) = delete;
    /** A child not waited for to its end is never stopped; it is handed to the process-wide
        reaper (which needs the kernel's pid descriptors, Linux 5.3 and later), and its output pipe
        to a "cat" of its own (/usr/bin/cat or else /bin/cat, never one found on the host's PATH)
        that reads and discards the rest, so that the child never blocks on a full pipe nor is
        killed by one without a reader, even after this process has ended. */
    ~ChildProcess();

    pid_t pid() const noexcept { return processId; }

    /** Receives what the program writes to its standard output and error, a piece at a time. */
    using OutputSink = std::function<void (std::string_view piece)>;

    /** Waits until the program ends and gives its wait status, or gives nothing at once when stop
        is requested first: the program then runs on and is reaped when it ends. Meanwhile its
        output goes to output, up to its end or, when programs it started still hold the pipe
        open, up to what was written when it ended; the rest is discarded as above. */
    std::optional<int> wait (std::stop_token stop, const OutputSink& output = {});

private:
    ChildProcess (pid_t pid, int pidDescriptor, int outputDescriptor) noexcept;

    /** Hands what output has been written to output; false once every writer has closed the pipe. */
    bool readOutput (const OutputSink& output);

    pid_t processId = -1;
    int pidDescriptor = -1;
    int outputDescriptor = -1;
    bool reaped = false;
};

} // namespace revura::process
