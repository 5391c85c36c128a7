/*
 * Implements the channel's non-blocking socket I/O on GLib fd watches. onReadable drains the
 * socket into the frame decoder and dispatches each complete command. send queues an encoded event
 * and writes what fits, and onWritable later drains whatever is left. close is the single way into
 * the closed state: it stops dispatching, drops queued frames and runs the closed handler once.
 * The watches notice that state and remove themselves, clearing their ids so the destructor
 * removes only sources that are still live.
 */
#include "HelperChannel.h"

#include "revura/browser/ProtocolError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

namespace revura::webview
{
namespace
{
    constexpr std::size_t readChunkBytes = 256 * 1024;
}

HelperChannel::HelperChannel (int channelFd,
                              std::function<void (browser::Command&&)> onCommand,
                              std::function<void()> onClosed)
    : fd (channelFd), commandHandler (std::move (onCommand)), closedHandler (std::move (onClosed))
{
    // HUP and ERR also wake the read path, so a peer that closes is noticed through recv returning
    // 0 or an error.
    readWatch = g_unix_fd_add (fd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), &HelperChannel::onReadable, this);
}

HelperChannel::~HelperChannel()
{
    // An id of 0 means the watch has already removed itself, and removing it twice would be an
    // error.
    if (readWatch != 0)
        g_source_remove (readWatch);
    if (writeWatch != 0)
        g_source_remove (writeWatch);
    ::close (fd);
}

gboolean HelperChannel::onReadable (gint, GIOCondition, gpointer self)
{
    auto& channel = *static_cast<HelperChannel*> (self);
    channel.readAvailable();

    if (channel.closed)
    {
        // Returning G_SOURCE_REMOVE destroys the source, so its id is cleared first to stop the
        // destructor from removing it again.
        channel.readWatch = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void HelperChannel::readAvailable()
{
    bool endOfStream = false;

    // The loop reads until the socket has nothing more to give, so that one wakeup consumes
    // everything currently available.
    for (;;)
    {
        auto space = decoder.prepareWrite (readChunkBytes);
        const auto received = ::recv (fd, space.data(), space.size(), MSG_DONTWAIT);

        if (received > 0)
        {
            decoder.commitWrite (static_cast<std::size_t> (received));
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;

        // A return of 0 (peer closed) or any error other than EAGAIN/EWOULDBLOCK ends the stream.
        // Only "no more data for now" leaves the channel open.
        endOfStream = ! (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
    }

    try
    {
        // Complete frames that were read before the end of the stream are still dispatched in
        // order, unless a handler has closed the channel meanwhile.
        while (! closed)
        {
            auto frame = decoder.next();
            if (! frame)
                break;
            commandHandler (browser::decodeCommand (*frame));
        }
    }
    catch (const browser::ProtocolError& error)
    {
        log (browser::HelperLogLevel::error, std::string ("closing the channel after a malformed command: ") + error.what());
        close();
        return;
    }

    // Closing is deferred until here, so the commands that arrived before the close are handled
    // first.
    if (endOfStream)
        close();
}

void HelperChannel::send (const browser::Event& message)
{
    if (closed)
        return;

    try
    {
        outgoing.push_back (browser::encodeEvent (message));
    }
    catch (const browser::ProtocolError& error)
    {
        // Only a page message can be this large; dropping it is the page's loss, not the channel's.
        log (browser::HelperLogLevel::warn, std::string ("message not sent: ") + error.what());
        return;
    }

    // While a write watch is pending, only the watch drains the queue. Otherwise a write is tried
    // now, and a watch is added only if bytes remain.
    if (writeWatch == 0 && ! flush())
        writeWatch = g_unix_fd_add (fd, G_IO_OUT, &HelperChannel::onWritable, this);
}

gboolean HelperChannel::onWritable (gint, GIOCondition, gpointer self)
{
    auto& channel = *static_cast<HelperChannel*> (self);

    // flush returns true once the queue is empty or the channel has closed, and either way the
    // watch is no longer needed.
    if (channel.closed || channel.flush())
    {
        channel.writeWatch = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

bool HelperChannel::flush()
{
    while (! outgoing.empty())
    {
        const auto& front = outgoing.front();
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE. sentOfFront resumes a
        // frame that was only partly written.
        const auto written = ::send (fd, front.data() + sentOfFront, front.size() - sentOfFront, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (written > 0)
        {
            sentOfFront += static_cast<std::size_t> (written);
            if (sentOfFront == front.size())
            {
                outgoing.pop_front();
                sentOfFront = 0;
            }
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;

        // The plug-in closed its end while we still had something to say: it is done with us.
        const auto pluginClosed = written < 0 && (errno == EPIPE || errno == ECONNRESET);
        // errno is captured before close(), because the closed handler may change it.
        const auto failure = written < 0 ? std::string (std::strerror (errno)) : std::string ("nothing written");
        // Closing first means the log below goes to standard error rather than into the queue of a
        // socket that cannot be written.
        close();
        if (! pluginClosed)
            log (browser::HelperLogLevel::error, "closing the channel: cannot write to the plug-in: " + failure);
        return true;
    }
    return true;
}

void HelperChannel::log (browser::HelperLogLevel level, std::string text)
{
    // While open, log messages travel to the plug-in as events. Once closed, they are printed with
    // the level name indexed by the level's numeric value.
    if (! closed)
        return send (browser::event::HelperLog { level, std::move (text) });

    static constexpr const char* levelNames[] = { "trace", "debug", "info", "warning", "error" };
    std::fprintf (stderr, "revura-webview-helper: [%s] %s\n", levelNames[static_cast<std::size_t> (level)], text.c_str());
}

void HelperChannel::close()
{
    if (closed)
        return;

    closed = true;
    // Queued frames can no longer be sent, so they are dropped before the closed handler runs.
    outgoing.clear();
    closedHandler();
}

} // namespace revura::webview
