#pragma once

#include "revura/browser/BrowserProcess.h"
#include "revura/browser/BrowserView.h"
#include "revura/browser/FrameDecoder.h"
#include "revura/browser/HelperOutputLines.h"
#include "revura/browser/Messages.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace revura::browser
{

/** A `BrowserView` whose page runs in the web view helper program (GTK + WebKitGTK), so that the
    plug-in itself links neither.

    The constructor starts the helper and sends it the options; the helper answers with the
    window to embed (`onReady`). Nothing arrives by itself: the owner registers `eventFd` with
    its event loop and calls `processIncoming` whenever it is readable. With JUCE:

    @code
    view = std::make_unique<HelperBrowserView> (helperPath, options, callbacks);
    juce::LinuxEventLoop::registerFdCallback (view->eventFd(), [this] (int) { view->processIncoming(); });
    ...
    juce::LinuxEventLoop::unregisterFdCallback (view->eventFd());
    view.reset();
    @endcode

    What the helper and the processes it starts write to standard output and error reaches
    `onHelperLog` line by line with a level (`HelperOutputLines`), as do the view's own problems
    with the helper (a bad message, a failed resource provider); nothing goes to the host's
    streams. `eventFd` is readable while either the channel or that output has something.

    Resource requests are answered inside `processIncoming` by calling `onResourceRequest`,
    unless `onResourceRequestLater` takes them, which are answered whenever their answer comes
    (matched by the request's id); a provider that throws, or a resource larger than a frame
    (`maxFrameBytes`, 512 MiB), fails the request. When the helper crashes or is killed, the descriptor reads end-of-stream,
    `processIncoming` collects the exit status and reports it once through `onHelperExited`;
    from then on every call is dropped (returns false). The descriptor stays open (and is never
    readable again) until the view is destroyed: unregister it before destroying the view.

    Threading: construction, every call, `processIncoming` and all callbacks on one thread (the
    message thread). Callbacks may call back into the view, and may destroy it.
*/
class HelperBrowserView : public BrowserView
{
public:
    /** Starts `helperPath` (the plug-in finds it beside its module file, in
        `<bundle>/Contents/x86_64-linux/revura-webview-helper`).
        Throws BrowserProcessError when it cannot start, std::invalid_argument for bad options.
        `extraHelperArguments` are appended to the helper's command line (tests give the stand-in helper its instructions this way).
    */
    HelperBrowserView (const std::string& helperPath,
                       const BrowserViewOptions& options,
                       BrowserViewCallbacks callbacks,
                       const std::vector<std::string>& extraHelperArguments = {});

    /** Closes the channel (the helper's signal to quit) and reaps it, killing it after a short grace. */
    ~HelperBrowserView() override;

    HelperBrowserView (const HelperBrowserView&) = delete;
    HelperBrowserView& operator= (const HelperBrowserView&) = delete;

    /** The descriptor to watch for readability. Valid for the view's whole life. */
    int eventFd() const noexcept { return events.get(); }

    /** Reads what the helper sent and dispatches it to the callbacks. Call when `eventFd` is readable. */
    void processIncoming();

    /** The helper's process id (for diagnostics and measurements). */
    pid_t helperPid() const noexcept { return process.pid(); }

    bool isReady() const override { return windowId != 0 && ! helperGone; }
    std::uint64_t nativeWindow() const override { return helperGone ? 0 : windowId; }
    bool evaluateJavascript (std::string_view script) override;
    bool addScriptAtDocumentStart (std::string_view script) override;
    bool navigate (std::string_view url) override;
    NavigationState navigationState() const override { return history; }
    void deleteAllCookies (std::function<void (bool deleted)> done) override;
    void startDrag (DragContent content, std::function<void (bool dropped)> done) override;

private:
    HelperBrowserView (const std::string& helperPath,
                       const command::CreateView& createCommand,
                       BrowserViewCallbacks callbacks,
                       const std::vector<std::string>& extraHelperArguments);

    bool send (const Command& message);
    void handle (Event&& message);
    void answerResourceRequest (const event::ResourceRequest& request);
    ResourceAnswerFunction answerFor (const event::ResourceRequest& request);
    void sendResourceAnswer (const event::ResourceRequest& request, std::optional<BrowserResource> resource);
    void finishCookieRequest (std::uint64_t requestId, bool success);
    void finishDrag (std::uint64_t requestId, bool dropped);
    void reportHelperGone();
    void forwardOutput();
    void log (HelperLogLevel level, const std::string& text);

    BrowserViewCallbacks callbacks;
    BrowserProcess process;
    UniqueFd events;
    FrameDecoder decoder;
    HelperOutputLines outputLines;
    std::uint64_t windowId = 0;
    NavigationState history;
    std::uint64_t nextCookieRequestId = 1;
    std::map<std::uint64_t, std::function<void (bool)>> pendingCookieRequests;
    std::uint64_t nextDragRequestId = 1;
    std::map<std::uint64_t, std::function<void (bool)>> pendingDrags;
    bool helperGone = false;

    // Expires with the view, so a dispatch loop can tell that a callback destroyed it.
    std::shared_ptr<int> lifetimeToken = std::make_shared<int> (0);
};

} // namespace revura::browser
