/*
 * Runs a browser view in a separate helper process and talks to it over a framed channel. The
 * constructor validates the options, starts the process, watches both the channel and the helper's
 * output pipe on one epoll descriptor, and sends the creation command first. Outgoing calls go
 * through send, which encodes a Command. Incoming data is handled when the owner calls
 * processIncoming, which forwards helper output as log lines, decodes events and dispatches them
 * to the callbacks. Requests that expect a reply wait in id-keyed maps until the matching event
 * arrives or the helper is reported gone. Because any callback may destroy the view, a weak
 * pointer to lifetimeToken is checked after each one.
 */
#include "revura/browser/HelperBrowserView.h"

#include "revura/browser/Overloaded.h"
#include "revura/browser/ProtocolError.h"
#include "revura/browser/ViewOptionsValidation.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/epoll.h>
#include <utility>

namespace revura::browser
{
namespace
{
    command::CreateView createCommandFor (const BrowserViewOptions& options)
    {
        // This runs inside the delegating constructor's argument list, so a bad origin or handler
        // name throws before any helper process is started.
        if (! isValidPrivateOrigin (options.privateOrigin))
            throw std::invalid_argument ("invalid private origin: " + options.privateOrigin);
        if (! isValidMessageHandlerName (options.messageHandlerName))
            throw std::invalid_argument ("invalid message handler name: " + options.messageHandlerName);

        return { options.userAgent, options.userDataFolder, options.privateOrigin, options.messageHandlerName,
                 options.transparentBackground, options.enableDebugMode, options.initialWidth, options.initialHeight,
                 options.cacheFolder };
    }

    /** A descriptor that is readable while the helper's channel or its output pipe is. */
    UniqueFd watchBoth (const BrowserProcess& process)
    {
        UniqueFd events (::epoll_create1 (EPOLL_CLOEXEC));
        if (! events)
            throw BrowserProcessError (std::string ("cannot watch the helper: ") + std::strerror (errno));

        // Watching the output pipe as well wakes the owner when the helper writes output, even if
        // no frame arrives.
        for (const auto fd : { process.channelFd(), process.outputFd() })
        {
            epoll_event interest {};
            interest.events = EPOLLIN;
            interest.data.fd = fd;
            if (::epoll_ctl (events.get(), EPOLL_CTL_ADD, fd, &interest) != 0)
                throw BrowserProcessError (std::string ("cannot watch the helper: ") + std::strerror (errno));
        }
        return events;
    }
} // namespace

// Turns the options into a validated CreateView command. The other constructor accepts a
// ready-made command and skips that validation.
HelperBrowserView::HelperBrowserView (const std::string& helperPath,
                                      const BrowserViewOptions& options,
                                      BrowserViewCallbacks viewCallbacks,
                                      const std::vector<std::string>& extraHelperArguments)
    : HelperBrowserView (helperPath, createCommandFor (options), std::move (viewCallbacks), extraHelperArguments)
{
}

HelperBrowserView::HelperBrowserView (const std::string& helperPath,
                                      const command::CreateView& createCommand,
                                      BrowserViewCallbacks viewCallbacks,
                                      const std::vector<std::string>& extraHelperArguments)
    : callbacks (std::move (viewCallbacks)),
      process (helperPath, extraHelperArguments),
      events (watchBoth (process))
{
    // CreateView is sent before any other command can be.
    send (createCommand);
}

HelperBrowserView::~HelperBrowserView() = default;

bool HelperBrowserView::send (const Command& message)
{
    // Once the helper is reported gone, every send returns false, so request methods call their
    // done callbacks with false at once.
    if (helperGone)
        return false;

    std::vector<std::uint8_t> frame;
    try
    {
        // An encoding failure is logged and reported as false, while the helper keeps running.
        frame = encodeCommand (message);
    }
    catch (const ProtocolError& error)
    {
        log (HelperLogLevel::error, std::string ("message not sent to the helper: ") + error.what());
        return false;
    }

    if (process.send (frame))
        return true;

    // The helper died or stopped reading. Killing it makes the channel read end-of-stream, so
    // the loss is reported from processIncoming on the event loop, never from inside this call.
    process.kill();
    return false;
}

bool HelperBrowserView::evaluateJavascript (std::string_view script)
{
    // These return send's result: false when the helper is gone, the message could not be encoded,
    // or the write failed.
    return send (command::EvaluateJavascript { std::string (script) });
}

bool HelperBrowserView::addScriptAtDocumentStart (std::string_view script)
{
    return send (command::AddScriptAtDocumentStart { std::string (script) });
}

bool HelperBrowserView::navigate (std::string_view url)
{
    return send (command::Navigate { std::string (url) });
}

void HelperBrowserView::deleteAllCookies (std::function<void (bool)> done)
{
    // The id is used up even when sending fails, so ids are never reused.
    const auto requestId = nextCookieRequestId++;

    // The callback is stored only after a successful send. On failure it runs at once with false,
    // so it is called at most once.
    if (send (command::DeleteAllCookies { requestId }))
        pendingCookieRequests.emplace (requestId, std::move (done));
    else if (done)
        done (false);
}

void HelperBrowserView::startDrag (DragContent content, std::function<void (bool)> done)
{
    const auto requestId = nextDragRequestId++;

    // The content strings are moved into the command, which leaves content emptied.
    if (send (command::StartDrag { requestId, std::move (content.fileUri), std::move (content.text), std::move (content.customData) }))
        pendingDrags.emplace (requestId, std::move (done));
    else if (done)
        done (false);
}

void HelperBrowserView::processIncoming()
{
    if (helperGone)
        return;

    // A callback may destroy this view, which destroys lifetimeToken too, so each expired check
    // returns before any member is touched.
    const std::weak_ptr<int> stillAlive = lifetimeToken;
    forwardOutput();
    if (stillAlive.expired())
        return;

    // Reads once per call. Every complete frame is then handled, and a partial frame waits in the
    // decoder for the next call.
    const auto readResult = process.readAvailable (decoder);

    try
    {
        while (auto frame = decoder.next())
        {
            // Each event is dispatched before the next frame is decoded, so a bad frame later in
            // the buffer still leaves the earlier events delivered.
            handle (decodeEvent (*frame));

            if (stillAlive.expired())
                return;
        }
    }
    catch (const ProtocolError& error)
    {
        // A malformed frame leaves the stream out of step, so the helper is killed and reported
        // gone instead of being read further.
        log (HelperLogLevel::error, std::string ("dropping the helper after a bad message: ") + error.what());
        if (stillAlive.expired())
            return;
        process.kill();
        reportHelperGone();
        return;
    }

    // End of stream is reported only after the buffered frames are handled, so events the helper
    // sent before ending still reach the callbacks.
    if (readResult == BrowserProcess::ReadResult::endOfStream)
        reportHelperGone();
}

void HelperBrowserView::handle (Event&& message)
{
    std::visit (Overloaded {
        [this] (event::Ready& m)
        {
            // The window id is kept on the view as well as being handed to onReady.
            windowId = m.windowId;
            if (callbacks.onReady)
                callbacks.onReady (m.windowId);
        },
        [this] (event::PageMessage& m)
        {
            if (callbacks.onPageMessage)
                callbacks.onPageMessage (m.text);
        },
        [this] (event::ResourceRequest& m) { answerResourceRequest (m); },
        [this] (event::LoadFinished& m)
        {
            if (callbacks.onLoadFinished)
                callbacks.onLoadFinished (m.uri);
        },
        [this] (event::NavigationStateChanged& m) { history = { m.canGoBack, m.canGoForward }; },
        [this] (event::CookiesDeleted& m) { finishCookieRequest (m.requestId, m.success); },
        [this] (event::DragFinished& m) { finishDrag (m.requestId, m.dropped); },
        [this] (event::HelperLog& m)
        {
            if (callbacks.onHelperLog)
                callbacks.onHelperLog (m.level, m.text);
        },
    }, message);
}

void HelperBrowserView::answerResourceRequest (const event::ResourceRequest& request)
{
    auto answer = answerFor (request);

    try
    {
        // If onResourceRequestLater returns true, it has taken over answering, now or later
        // through answer. Otherwise onResourceRequest answers synchronously, and with neither
        // callback the request gets a not-found answer.
        if (callbacks.onResourceRequestLater && callbacks.onResourceRequestLater (request.path, answer))
            return;

        if (callbacks.onResourceRequest)
            return answer (callbacks.onResourceRequest (request.path));
    }
    catch (const std::exception& error)
    {
        log (HelperLogLevel::error, "resource provider failed for " + request.path + ": " + error.what());
    }

    // Does nothing when the request was answered before the provider failed.
    answer (std::nullopt);
}

ResourceAnswerFunction HelperBrowserView::answerFor (const event::ResourceRequest& request)
{
    // The shared flag makes every copy of this function answer at most once in total. The weak
    // token turns calls made after the view is destroyed into no-ops, which is what lets this be
    // captured as a raw pointer.
    return [this, request, stillAlive = std::weak_ptr<int> (lifetimeToken), answered = std::make_shared<bool> (false)] (std::optional<BrowserResource> resource)
    {
        if (! stillAlive.expired() && ! std::exchange (*answered, true))
            sendResourceAnswer (request, std::move (resource));
    };
}

void HelperBrowserView::sendResourceAnswer (const event::ResourceRequest& request, std::optional<BrowserResource> resource)
{
    // An answer that cannot fit into a frame fails the request, rather than leaving it pending.
    constexpr std::size_t answerFieldBytes = 1 + 8 + 1 + 4 + 4;
    if (resource && resource->data.size() + resource->mimeType.size() > maxFrameBytes - answerFieldBytes)
    {
        const std::weak_ptr<int> stillAlive = lifetimeToken;
        // log runs a callback that may destroy the view, hence the check before touching resource.
        log (HelperLogLevel::error, "resource too large for the helper channel: " + request.path);
        if (stillAlive.expired())
            return;
        // Dropping the resource makes the request go out as not found.
        resource.reset();
    }

    command::ResourceAnswer answer;
    answer.requestId = request.requestId;

    if (resource)
    {
        answer.found = true;
        answer.mimeType = std::move (resource->mimeType);
        answer.body = std::move (resource->data);
    }

    // A failed send kills the helper inside send, and the loss is then reported on the next
    // processIncoming.
    send (answer);
}

void HelperBrowserView::forwardOutput()
{
    std::string written;
    // outputLines holds back a partial line until more bytes arrive or flush is called.
    process.readOutput (written);
    outputLines.append (written, callbacks.onHelperLog);
}

void HelperBrowserView::log (HelperLogLevel level, const std::string& text)
{
    if (callbacks.onHelperLog)
        callbacks.onHelperLog (level, text);
}

void HelperBrowserView::finishCookieRequest (std::uint64_t requestId, bool success)
{
    // extract removes the entry before the call, so a duplicate reply for the same id finds
    // nothing and is ignored.
    auto pending = pendingCookieRequests.extract (requestId);

    if (! pending.empty() && pending.mapped())
        pending.mapped() (success);
}

void HelperBrowserView::finishDrag (std::uint64_t requestId, bool dropped)
{
    auto pending = pendingDrags.extract (requestId);

    if (! pending.empty() && pending.mapped())
        pending.mapped() (dropped);
}

void HelperBrowserView::reportHelperGone()
{
    // Bad frames and end of stream can both get here, and this guard reports the loss only once.
    if (helperGone)
        return;

    helperGone = true;
    // reap is given up to two seconds to collect the helper's end status.
    const auto status = process.reap (std::chrono::milliseconds (2000));
    const std::weak_ptr<int> stillAlive = lifetimeToken;

    // What it wrote last often says why it ended.
    forwardOutput();
    if (stillAlive.expired())
        return;
    outputLines.flush (callbacks.onHelperLog);
    if (stillAlive.expired())
        return;
    // Processes the helper started may still hold the pipe; the descriptor must go quiet anyway.
    if (process.outputFd() >= 0)
        ::epoll_ctl (events.get(), EPOLL_CTL_DEL, process.outputFd(), nullptr);

    for (auto* pending : { &pendingCookieRequests, &pendingDrags })
    {
        // Moving the map out first lets a callback start a new request without disturbing this
        // loop. Such a request fails at once, because helperGone is already set.
        auto unanswered = std::move (*pending);
        for (auto& [id, done] : unanswered)
        {
            if (done)
                done (false);
            if (stillAlive.expired())
                return;
        }
    }

    // onHelperExited comes last, after every pending request has been told false.
    if (callbacks.onHelperExited)
        callbacks.onHelperExited (status);
}

} // namespace revura::browser
