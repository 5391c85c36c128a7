/*
 * Implements the fake view. The test-side methods forward to whichever callbacks were supplied and
 * skip any that are empty, while the BrowserView overrides record each request in the public
 * vectors. After loseHelper sets `gone`, scripts and navigations return false, drags finish as not
 * dropped and cookie deletion reports false. Resource answers go through a weak pointer to
 * lifetimeToken, so answers arriving after the view is destroyed are dropped.
 */
#include "revura/browser/FakeBrowserView.h"

namespace revura::browser
{

FakeBrowserView::FakeBrowserView (BrowserViewCallbacks viewCallbacks, BrowserViewOptions viewOptions)
    : options (std::move (viewOptions)), callbacks (std::move (viewCallbacks))
{
}

void FakeBrowserView::becomeReady (std::uint64_t newWindowId)
{
    // The window is set before onReady runs, so the callback already sees isReady true;
    // becomeReady(0) leaves the view not ready.
    windowId = newWindowId;
    if (callbacks.onReady)
        callbacks.onReady (windowId);
}

void FakeBrowserView::postPageMessage (std::string_view message)
{
    if (callbacks.onPageMessage)
        callbacks.onPageMessage (message);
}

std::optional<BrowserResource> FakeBrowserView::requestResource (std::string_view path)
{
    if (! callbacks.onResourceRequest)
        return std::nullopt;
    return callbacks.onResourceRequest (path);
}

void FakeBrowserView::requestResource (std::string_view path, std::function<void (std::optional<BrowserResource>)> answered)
{
    // Captures a weak_ptr rather than this: once the view is destroyed, lifetimeToken is freed,
    // expired() turns true and the answer is ignored.
    const ResourceAnswerFunction answer = [answered, stillAlive = std::weak_ptr<int> (lifetimeToken)] (std::optional<BrowserResource> resource)
    {
        if (! stillAlive.expired())
            answered (std::move (resource));
    };
    // When onResourceRequestLater returns true it has taken charge of answering; when it returns
    // false, the synchronous onResourceRequest is asked instead.
    if (callbacks.onResourceRequestLater && callbacks.onResourceRequestLater (path, answer))
        return;
    // With neither callback set, answered receives nullopt at once.
    answer (requestResource (path));
}

void FakeBrowserView::finishLoad (std::string_view uri)
{
    if (callbacks.onLoadFinished)
        callbacks.onLoadFinished (uri);
}

void FakeBrowserView::loseHelper (HelperExitStatus status)
{
    // Marked gone before the callback runs, so the callback already sees a view that is not ready
    // and has no window.
    gone = true;
    if (callbacks.onHelperExited)
        callbacks.onHelperExited (status);
}

void FakeBrowserView::logFromHelper (HelperLogLevel level, std::string_view text)
{
    if (callbacks.onHelperLog)
        callbacks.onHelperLog (level, text);
}

bool FakeBrowserView::evaluateJavascript (std::string_view script)
{
    if (gone)
        return false;
    evaluatedScripts.emplace_back (script);
    return true;
}

bool FakeBrowserView::addScriptAtDocumentStart (std::string_view script)
{
    if (gone)
        return false;
    documentStartScripts.emplace_back (script);
    return true;
}

bool FakeBrowserView::navigate (std::string_view url)
{
    if (gone)
        return false;
    navigations.emplace_back (url);
    return true;
}

void FakeBrowserView::deleteAllCookies (std::function<void (bool)> done)
{
    // Counted even when the deletion reports failure, so a test can check the attempts.
    ++cookieDeletions;
    const auto deleted = cookieDeletionSucceeds && ! gone;
    if (done)
        done (deleted);
}

void FakeBrowserView::startDrag (DragContent content, std::function<void (bool)> done)
{
    if (gone)
    {
        if (done)
            done (false);
        return;
    }
    drags.push_back ({ std::move (content), std::move (done) });
}

void FakeBrowserView::finishDrag (bool dropped)
{
    if (drags.empty())
        return;
    // The drag is moved out and erased before done runs, so a done that starts another drag finds
    // a consistent list.
    auto drag = std::move (drags.front());
    drags.erase (drags.begin());
    if (drag.done)
        drag.done (dropped);
}

} // namespace revura::browser
