#pragma once

#include "revura/browser/HelperLogLevel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace revura::browser
{

/** How a view is set up; fixed for the view's life. */
struct BrowserViewOptions
{
    std::string userAgent;

    /** Folder of the view's persistent profile (cookies, storage); created when missing. */
    std::string userDataFolder;

    /** Folder of the view's cache; created when missing. Empty: "cache" in `userDataFolder`. */
    std::string cacheFolder;

    /** The page's private origin, "scheme://host" in lower case; every request under it goes to
        `BrowserViewCallbacks::onResourceRequest`. The scheme must not be one the browser owns
        (http, https, file, data...).
    */
    std::string privateOrigin = "revura://dedivu.local";

    /** Name of the script message handler: the page posts with
        `window.webkit.messageHandlers.<name>.postMessage (text)` (see `postMessageExpression`).
        Letters, digits and underscores only.
    */
    std::string messageHandlerName = "revura";

    bool transparentBackground = true;

    /** Developer tools and the browser's context menu; off for the product. */
    bool enableDebugMode = false;

    /** Size of the window before it is embedded; after that the embedder sizes it (XEmbed). */
    int initialWidth = 800;
    int initialHeight = 600;
};

/** A page resource: bytes and MIME type. */
struct BrowserResource
{
    std::vector<std::uint8_t> data;
    std::string mimeType;
};

/** What a drag out of the page carries; an empty member is not offered. */
struct DragContent
{
    std::string fileUri;    ///< a percent-encoded file:// URI, offered as text/uri-list
    std::string text;       ///< offered as plain text
    std::string customData; ///< the page's own data, offered under a private target
};

struct NavigationState
{
    bool canGoBack = false;
    bool canGoForward = false;
};

/** Why the helper process is gone: its exit status when it could be collected. */
struct HelperExitStatus
{
    enum class Kind { exited, signalled, unknown };

    Kind kind = Kind::unknown;
    int number = 0; ///< exit code or signal number

    /** A sentence for the log, e.g. "helper exited with status 1", "helper killed by signal 11 (Segmentation fault)". */
    std::string describe() const;
};

/** Answers one request under the private origin, on the thread that drives the view; an empty
    answer fails the request in the page. Only the first call counts, and after the view is gone
    a call does nothing.
*/
using ResourceAnswerFunction = std::function<void (std::optional<BrowserResource> resource)>;

/** What a view reports back. All are called on the thread that drives the view (the message
    thread); each may be left empty. A callback may destroy the view it is called from.
*/
struct BrowserViewCallbacks
{
    /** The page's window exists; `windowId` is the X11 window to embed. */
    std::function<void (std::uint64_t windowId)> onReady;

    /** A string the page posted. */
    std::function<void (std::string_view message)> onPageMessage;

    /** A request under the private origin, answered at once. `path` starts with "/" and keeps
        its query and percent-escapes. An empty answer fails the request in the page. This one
        callback must not destroy the view: its answer is sent after it returns.
    */
    std::function<std::optional<BrowserResource> (std::string_view path)> onResourceRequest;

    /** A navigation finished loading (the document and its start-up resources). */
    std::function<void (std::string_view uri)> onLoadFinished;

    /** The view's process ended without being asked to (crash, kill, failed start-up). The view
        stays usable as an object but all further calls are dropped.
    */
    std::function<void (const HelperExitStatus& status)> onHelperExited;

    /** Something the view's process has to say (a failure of its own, a page process that
        ended, a line it or a process it started wrote to standard output or error), or the
        view's own trouble with it, for the plug-in's log at `level`.
    */
    std::function<void (HelperLogLevel level, std::string_view text)> onHelperLog;

    /** Asked first for every request under the private origin: true when the owner takes the
        request and answers it through `answer` later (a slow read then never holds the view's
        thread), false to leave it to `onResourceRequest`. The owner calls `answer` once, on the
        view's thread. This one callback must not destroy the view.
    */
    std::function<bool (std::string_view path, ResourceAnswerFunction answer)> onResourceRequestLater;
};

/** The script expression the page calls to post a message to native code. */
std::string postMessageExpression (std::string_view messageHandlerName);

/** A browser view showing one page in a window of its own, driven from one thread.

    This is what the web view holder keeps: it loads the page from the private origin, answers
    the page's requests from a resource provider, injects scripts, evaluates scripts and receives
    the page's messages. `HelperBrowserView` runs the page in a helper process;
    `FakeBrowserView` (testing library) records calls for unit tests.

    Calls made before the view is ready are kept in order and take effect once it exists; add
    the document-start scripts before navigating so that the first document gets them.

    Threading: every member function and every callback runs on the thread that created the view
    (the message thread).
*/
class BrowserView
{
public:
    virtual ~BrowserView() = default;

    /** True once `onReady` has been reported and until the view's process is gone. */
    virtual bool isReady() const = 0;

    /** The X11 window to embed; 0 until ready. */
    virtual std::uint64_t nativeWindow() const = 0;

    /** Runs a script in the current document without waiting for its result.
        Returns false when the script could not be issued (the view's process is gone).
    */
    virtual bool evaluateJavascript (std::string_view script) = 0;

    /** Adds a script run at the start of every document loaded from now on (not the current one). */
    virtual bool addScriptAtDocumentStart (std::string_view script) = 0;

    virtual bool navigate (std::string_view url) = 0;

    /** The history state last reported by the page's view. */
    virtual NavigationState navigationState() const = 0;

    /** Deletes every cookie of the view's profile; `done` gets true when they were deleted and
        false when the view could not do it (also when its process went away first).
    */
    virtual void deleteAllCookies (std::function<void (bool deleted)> done) = 0;

    /** Starts a drag of `content` out of the view, from the last button press on it (the view's
        process holds the pointer while the page's button is down). `done` gets true when the
        content was dropped and false when the drag was cancelled, refused or could not start
        (also when the view's process went away first). Returns at once.
    */
    virtual void startDrag (DragContent content, std::function<void (bool dropped)> done) = 0;
};

} // namespace revura::browser
