#include "HelperChannel.h"

#include "revura/browser/ProtocolError.h"

#include <cerrno>
#include <cstdio>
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
    readWatch = g_unix_fd_add (fd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), &HelperChannel::onReadable, this);
}

HelperChannel::~HelperChannel()
{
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
        channel.readWatch = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void HelperChannel::readAvailable()
{
    bool endOfStream = false;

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

        endOfStream = ! (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
    }

    try
    {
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
        close (error.what());
        return;
    }

    if (endOfStream)
        close (nullptr);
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
        std::fprintf (stderr, "revura-webview-helper: message not sent: %s\n", error.what());
        return;
    }

    if (writeWatch == 0 && ! flush())
        writeWatch = g_unix_fd_add (fd, G_IO_OUT, &HelperChannel::onWritable, this);
}

gboolean HelperChannel::onWritable (gint, GIOCondition, gpointer self)
{
    auto& channel = *static_cast<HelperChannel*> (self);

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

        close ("cannot write to the plug-in");
        return true;
    }
    return true;
}

void HelperChannel::close (const char* reason)
{
    if (closed)
        return;

    closed = true;
    outgoing.clear();

    if (reason != nullptr)
        std::fprintf (stderr, "revura-webview-helper: closing the channel: %s\n", reason);

    closedHandler();
}

} // namespace revura::webview
