// Speaks the helper side of the web view channel without GTK, for the process tests.
// Scripts sent with EvaluateJavascript are instructions: "crash", "exit:N", "env", "fds",
// "request:<path>", "flood:N", "garbage", "stop-reading", "stderr:<text>", "stdout:<text>" (the
// text written as it is); any other script is echoed back as a page message.

#include "revura/browser/FrameDecoder.h"
#include "revura/browser/Messages.h"

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

// The process environment, walked by joinedEnvironment up to its null entry.
extern char** environ;

namespace
{
using namespace revura::browser;

// The channel is expected to be open already on descriptor 3 when the helper starts; every read
// and write of frames goes through it.
int channelFd = 3;

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE, and any failed or zero-byte send ends the process with status
// 20.
void writeAll (const std::vector<std::uint8_t>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        const auto n = ::send (channelFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            std::_Exit (20);
        sent += static_cast<std::size_t> (n);
    }
}

// Wraps the text as a PageMessage event and sends it whole.
void post (std::string text) { writeAll (encodeEvent (event::PageMessage { std::move (text) })); }

// Gives one "NAME=value" entry per line, each ending in a newline, in the order of environ.
std::string joinedEnvironment()
{
    std::string text;
    for (auto entry = environ; *entry != nullptr; ++entry)
        text += std::string (*entry) + "\n";
    return text;
}

// Lists the open descriptor numbers, each followed by a space, in readdir order. The "." and ".."
// entries are skipped, and so is the directory stream's own descriptor, which would otherwise show
// up in its own listing; with 0 to 3 open the text is "0 1 2 3 ".
std::string openDescriptors()
{
    std::string text;
    auto* folder = ::opendir ("/proc/self/fd");
    const auto own = ::dirfd (folder);
    while (auto* entry = ::readdir (folder))
        if (entry->d_name[0] != '.' && std::atoi (entry->d_name) != own)
            text += std::string (entry->d_name) + " ";
    ::closedir (folder);
    return text;
}

// Instructions are tested in order; the first that matches acts and returns.
void runScript (std::string_view script)
{
    if (script == "crash")
        std::abort();
    // The number comes from atoi, so "exit:7" exits with 7 and a non-number exits with 0. _Exit
    // skips destructors and buffered output.
    if (script.starts_with ("exit:"))
        std::_Exit (std::atoi (std::string (script.substr (5)).c_str()));
    if (script == "env")
        return post (joinedEnvironment());
    if (script == "fds")
        return post (openDescriptors());
    // substr(8) drops "request:", so "request:a/b" asks for "a/b".
    if (script.starts_with ("request:"))
        return writeAll (encodeEvent (event::ResourceRequest { 77, std::string (script.substr (8)) }));
    if (script.starts_with ("flood:"))
    {
        // All frames go into one buffer and one writeAll, so they arrive back to back. "flood:3"
        // sends "flood 0", "flood 1" and "flood 2"; a zero, negative or non-numeric count sends
        // nothing.
        const auto count = std::atoi (std::string (script.substr (6)).c_str());
        std::vector<std::uint8_t> batch;
        for (int i = 0; i < count; ++i)
        {
            const auto frame = encodeEvent (event::PageMessage { "flood " + std::to_string (i) });
            batch.insert (batch.end(), frame.begin(), frame.end());
        }
        return writeAll (batch);
    }
    // The helper blocks for good and never reads the channel again. A handled signal only wakes
    // pause, and the loop goes back to it.
    if (script == "stop-reading")
        for (;;)
            ::pause();
    if (script.starts_with ("stderr:") || script.starts_with ("stdout:"))
    {
        // Both prefixes are seven characters, so one substr serves both.
        const auto text = script.substr (7);
        const auto fd = script.starts_with ("stderr:") ? STDERR_FILENO : STDOUT_FILENO;
        // Same partial-write loop as writeAll, ending with status 21 on failure, and then confirms
        // with the page message "written".
        for (std::size_t written = 0; written < text.size();)
        {
            const auto n = ::write (fd, text.data() + written, text.size() - written);
            if (n <= 0)
                std::_Exit (21);
            written += static_cast<std::size_t> (n);
        }
        return post ("written");
    }
    // Raw bytes written as they stand, not built by encodeEvent.
    if (script == "garbage")
        return writeAll ({ 1, 0, 0, 0, 0xEE });

    post (std::string (script));
}

// Dispatches on the Command alternative; alternatives not listed are ignored. created turns true
// at the first CreateView and decides main's exit status.
void handle (Command&& message, bool& created)
{
    if (auto* create = std::get_if<command::CreateView> (&message))
    {
        created = true;
        // Reports the user agent and private origin joined by colons, then sends Ready.
        post ("created:" + create->userAgent + ":" + create->privateOrigin);
        writeAll (encodeEvent (event::Ready { 4242 }));
    }
    else if (auto* evaluate = std::get_if<command::EvaluateJavascript> (&message))
        runScript (evaluate->script);
    else if (auto* navigate = std::get_if<command::Navigate> (&message))
    {
        // A Navigate is answered with a state change, then LoadFinished carrying the same url.
        writeAll (encodeEvent (event::NavigationStateChanged { true, false }));
        writeAll (encodeEvent (event::LoadFinished { navigate->url }));
    }
    else if (auto* answer = std::get_if<command::ResourceAnswer> (&message))
        post ("answer:" + std::to_string (answer->requestId) + ":" + (answer->found ? "found" : "missing") + ":"
              + answer->mimeType + ":" + std::to_string (answer->body.size()));
    else if (auto* cookies = std::get_if<command::DeleteAllCookies> (&message))
        writeAll (encodeEvent (event::CookiesDeleted { cookies->requestId, true }));
    // A drag of the text "cancel" is cancelled; every other drag is dropped.
    else if (auto* drag = std::get_if<command::StartDrag> (&message))
        writeAll (encodeEvent (event::DragFinished { drag->requestId, drag->text != "cancel" }));
}
} // namespace

int main (int argc, char** argv)
{
    bool ignoreEndOfStream = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view argument (argv[i]);
        // "--exit-at-start=" is 16 characters long, so argv[i] + 16 is the number. The helper
        // returns before touching the channel.
        if (argument.starts_with ("--exit-at-start="))
            return std::atoi (argv[i] + 16);
        if (argument == "--ignore-end-of-stream")
            ignoreEndOfStream = true;
    }

    FrameDecoder decoder;
    bool created = false;

    // Each recv fills up to 64 KiB of the decoder's buffer, and the inner loop then handles every
    // complete frame. A partial frame stays buffered until the next recv. recv gives 0 at end of
    // stream and a negative value on error; both end the loop.
    for (;;)
    {
        auto space = decoder.prepareWrite (65536);
        const auto n = ::recv (channelFd, space.data(), space.size(), 0);
        if (n <= 0)
            break;
        decoder.commitWrite (static_cast<std::size_t> (n));

        while (auto frame = decoder.next())
            handle (decodeCommand (*frame), created);
    }

    // With the flag, the process outlives the closed channel until a signal ends it.
    if (ignoreEndOfStream)
        for (;;)
            ::pause();

    // 0 only if a CreateView was handled, otherwise 9.
    return created ? 0 : 9;
}
