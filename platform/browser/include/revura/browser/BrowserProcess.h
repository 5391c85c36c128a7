#pragma once

#include "revura/browser/BrowserView.h"
#include "revura/browser/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace revura::browser
{

class FrameDecoder;

/** Thrown when the helper program cannot be started. */
class BrowserProcessError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** The web view helper process and the channel to it.

    Starts the helper with posix_spawn and a cleaned environment (`buildHelperEnvironment`),
    giving it one end of a Unix stream socket pair as descriptor 3, a pipe of ours as standard
    output and error (`outputFd`, `readOutput`) and nothing else of the host's descriptors.
    The command line is
    `<helper> --channel-fd=3 --parent-pid=<pid> [extra arguments]`.

    A socket rather than a pipe lets the plug-in write with MSG_NOSIGNAL: writing to a helper
    that died must not raise SIGPIPE in the host, whose signal handling is not ours to change.

    The helper quits when its end reads end-of-stream, so destroying this object closes the
    channel, gives the helper a short grace to exit, then kills and reaps it. The helper also
    asks the kernel to kill it when the thread that started it ends (PR_SET_PDEATHSIG): start it
    from a long-lived thread (the message thread).

    Threading: one thread (the message thread) uses an instance.
*/
class BrowserProcess
{
public:
    /** Throws BrowserProcessError when the socket pair or the spawn fails. */
    explicit BrowserProcess (const std::string& helperPath, const std::vector<std::string>& extraArguments = {});

    /** Closes the channel and reaps the helper (killing it after a short grace). */
    ~BrowserProcess();

    BrowserProcess (const BrowserProcess&) = delete;
    BrowserProcess& operator= (const BrowserProcess&) = delete;

    /** The plug-in's end of the channel (non-blocking); readable when the helper wrote or ended. */
    int channelFd() const noexcept { return channel.get(); }

    pid_t pid() const noexcept { return childPid; }

    /** The plug-in's end of the pipe that is standard output and error of the helper and of
        every process it starts (non-blocking); readable when one of them wrote, -1 once every
        writer is gone and `readOutput` found the pipe's end.
    */
    int outputFd() const noexcept { return output.get(); }

    /** Appends everything written to the output pipe since the last call to `text`. */
    void readOutput (std::string& text);

    /** Writes a whole frame, waiting while the socket is full. Returns false when the helper is
        gone or has not read anything for `stallTimeout` (then it is considered hung).
    */
    bool send (std::span<const std::uint8_t> frame);

    enum class ReadResult { drained, endOfStream };

    /** Reads everything available into the decoder. `endOfStream` when the helper closed its end
        (it exited or crashed) or the socket failed.
    */
    ReadResult readAvailable (FrameDecoder& decoder);

    /** Kills the helper at once (used when it misbehaves); its end of the channel closes. */
    void kill() noexcept;

    /** Collects the helper's exit status, waiting up to `grace` for it to exit before killing it.
        Returns the status collected earlier on later calls.

        The channel's descriptor number stays valid afterwards but is never readable again (an
        end-of-stream socket would be readable forever and spin an event loop that still
        watches it).
    */
    HelperExitStatus reap (std::chrono::milliseconds grace);

    static constexpr std::chrono::milliseconds stallTimeout { 5000 };
    static constexpr int outputPipeBytes = 1024 * 1024;

private:
    bool waitForExit (std::chrono::milliseconds timeout);
    void silenceChannel() noexcept;

    UniqueFd channel;
    UniqueFd output;
    UniqueFd pidFd;
    pid_t childPid = -1;
    bool reaped = false;
    HelperExitStatus exitStatus;
};

} // namespace revura::browser
