#pragma once

#include "revura/browser/FrameDecoder.h"
#include "revura/browser/Messages.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <glib.h>
#include <string>
#include <vector>

namespace revura::webview
{

/** The helper's end of the channel to the plug-in, driven by the GLib main loop.

    Reads commands as they arrive and hands them on in order; sends events without ever blocking:
    frames that do not fit into the socket wait in a queue that a writability watch drains. The
    helper must never block on a write, because the plug-in may at the same moment be blocked
    writing a large resource answer to us.

    `onClosed` is called once when the plug-in closes its end (or the channel fails, or a command
    is malformed): the helper's cue to quit. The plug-in closing its end is how every helper
    ends, so it is not reported, also when it is first noticed by a write.

    What the helper has to say goes to the plug-in's log through `log`; only what cannot reach
    the plug-in any more (the channel is gone) is written to standard error.

    Threading: the GTK main thread only.
*/
class HelperChannel
{
public:
    HelperChannel (int channelFd,
                   std::function<void (browser::Command&&)> onCommand,
                   std::function<void()> onClosed);
    ~HelperChannel();

    HelperChannel (const HelperChannel&) = delete;
    HelperChannel& operator= (const HelperChannel&) = delete;

    void send (const browser::Event& message);

    /** A message for the plug-in's log at `level`. */
    void log (browser::HelperLogLevel level, std::string text);

private:
    static gboolean onReadable (gint fd, GIOCondition condition, gpointer self);
    static gboolean onWritable (gint fd, GIOCondition condition, gpointer self);

    void readAvailable();
    bool flush();
    void close();

    int fd;
    std::function<void (browser::Command&&)> commandHandler;
    std::function<void()> closedHandler;
    browser::FrameDecoder decoder;
    std::deque<std::vector<std::uint8_t>> outgoing;
    std::size_t sentOfFront = 0;
    guint readWatch = 0;
    guint writeWatch = 0;
    bool closed = false;
};

} // namespace revura::webview
