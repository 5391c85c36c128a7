#pragma once

#include "revura/browser/BrowserView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace revura::browser
{

/** A headless `BrowserView` for unit tests of code that drives a page.

    It records what it is asked to do (scripts evaluated, scripts added at document start,
    navigations, cookie deletions) and lets a test play the page's part: become ready,
    post messages, request resources, finish loads, change the history state, say something for
    the log, or lose its process.

    @code
    FakeBrowserView view (callbacks);
    view.becomeReady();
    view.postPageMessage (R"({"id":1,"fn":"__log__","params":[]})");
    EXPECT_EQ (view.evaluatedScripts.back(), "...");
    @endcode

    Threading: one thread, like the real views.
*/
class FakeBrowserView : public BrowserView
{
public:
    explicit FakeBrowserView (BrowserViewCallbacks callbacks = {}, BrowserViewOptions options = {});

    // What the view was asked to do, oldest first.
    std::vector<std::string> evaluatedScripts;
    std::vector<std::string> documentStartScripts;
    std::vector<std::string> navigations;
    int cookieDeletions = 0;

    /** Drags asked for and not yet finished (see `finishDrag`), oldest first. */
    struct Drag
    {
        DragContent content;
        std::function<void (bool dropped)> done;
    };
    std::vector<Drag> drags;

    /** What the next `deleteAllCookies` reports. */
    bool cookieDeletionSucceeds = true;

    const BrowserViewOptions options;

    // Playing the page's part.
    void becomeReady (std::uint64_t windowId = 0x4200001);
    void postPageMessage (std::string_view message);
    /** The answer of `onResourceRequest` alone. */
    std::optional<BrowserResource> requestResource (std::string_view path);
    /** Asks as the real views do: `onResourceRequestLater` first, else `onResourceRequest`.
        Every answer given while this view lives reaches `answered`, a second one too (so a test
        can count them); answers given after it is gone are dropped. */
    void requestResource (std::string_view path, std::function<void (std::optional<BrowserResource>)> answered);
    void finishLoad (std::string_view uri);
    void setNavigationState (NavigationState state) { history = state; }
    void loseHelper (HelperExitStatus status = { HelperExitStatus::Kind::signalled, 9 });
    void logFromHelper (HelperLogLevel level, std::string_view text);
    /** Ends the oldest drag that is still under way. */
    void finishDrag (bool dropped);

    bool isReady() const override { return windowId != 0 && ! gone; }
    std::uint64_t nativeWindow() const override { return gone ? 0 : windowId; }
    bool evaluateJavascript (std::string_view script) override;
    bool addScriptAtDocumentStart (std::string_view script) override;
    bool navigate (std::string_view url) override;
    NavigationState navigationState() const override { return history; }
    void deleteAllCookies (std::function<void (bool deleted)> done) override;
    void startDrag (DragContent content, std::function<void (bool dropped)> done) override;

private:
    BrowserViewCallbacks callbacks;
    std::uint64_t windowId = 0;
    NavigationState history;
    bool gone = false;
    std::shared_ptr<int> lifetimeToken = std::make_shared<int> (0);
};

} // namespace revura::browser
