/*
 * Holds the page's browser view between create and destroy, making it through a replaceable
 * factory that by default starts the helper program beside the executable. create builds the
 * options and the callbacks, wraps the made view in a PageView and marks it held. The view's ready
 * callback runs announce, which emits onCreated and only then navigates to the private origin's
 * root. Page resource requests are answered at once from pageResources, except user files, which
 * go to the UserFileReader and are answered later. destroy emits onDestroyed, drops the queued
 * reads, then releases the view.
 */
#include "WebView.h"

#include "EventLoopHelperView.h"
#include "ExternalBrowser.h"
#include "plugin/logging/Logging.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace revura
{
namespace
{
// The default ViewFactory, which runs the helper program named by helperProgram with the given
// options and callbacks.
std::unique_ptr<browser::BrowserView> makeHelperView (const browser::BrowserViewOptions& options, browser::BrowserViewCallbacks callbacks)
{
    return std::make_unique<EventLoopHelperView> (WebView::helperProgram().getFullPathName().toStdString(), options, std::move (callbacks));
}

// Each of the five levels returns through its own log call; a level outside them logs nothing.
void logFromHelper (browser::HelperLogLevel level, std::string_view text)
{
    const auto message = "Web view helper: " + std::string (text);
    switch (level)
    {
        case browser::HelperLogLevel::trace: return logTrace (message);
        case browser::HelperLogLevel::debug: return logDebug (message);
        case browser::HelperLogLevel::info: return logInfo (message);
        case browser::HelperLogLevel::warn: return logWarn (message);
        case browser::HelperLogLevel::error: return logError (message);
    }
}

// Replaces only the leftmost '%', so successive calls fill placeholders from left to right; text
// without '%' is left unchanged.
void replaceFirstPercent (std::string& text, std::string_view replacement)
{
    if (const auto pos = text.find ('%'); pos != std::string::npos)
        text.replace (pos, 1, replacement);
}
} // namespace

WebView::WebView (std::string userDataFolderIn, std::string nameIn, std::string versionIn, std::string cacheFolderIn)
    : userDataFolder (std::move (userDataFolderIn)),
      cacheFolder (std::move (cacheFolderIn)),
      name (std::move (nameIn)),
      version (std::move (versionIn)),
      viewFactory (makeHelperView),
      pageResources (PageResources::bundlePageRoot(),
                     [] (const std::string& address) { return openExternalAddress (address) == ExternalLaunch::launched; }),
      userFileReader (std::make_unique<UserFileReader> (PageResources::readUserFile))
{
}

WebView::~WebView() = default;

juce::File WebView::helperProgram()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("revura-webview-helper");
}

std::string WebView::buildUserAgent (std::string_view nameText, std::string_view versionText)
{
    // With name "A" and version "1.0", the four calls give "A/1.0 (<os name>) <host description>".
    std::string agent = "%/% (%) %";
    replaceFirstPercent (agent, nameText);
    replaceFirstPercent (agent, versionText);
    replaceFirstPercent (agent, juce::SystemStats::getOperatingSystemName().toStdString());
    replaceFirstPercent (agent, juce::PluginHostType().getHostDescription());
    return agent;
}

browser::BrowserViewOptions WebView::makeOptions() const
{
    browser::BrowserViewOptions options;
    options.userAgent = buildUserAgent (name, version);
    options.userDataFolder = userDataFolder;
    options.cacheFolder = cacheFolder;
    options.transparentBackground = true;
    options.enableDebugMode = false;
    return options;
}

browser::BrowserViewCallbacks WebView::makeCallbacks()
{
    // The callbacks come from the view, which this holder owns, so `this` outlives them.
    browser::BrowserViewCallbacks callbacks;
    callbacks.onReady = [this] (std::uint64_t) { announce(); };
    callbacks.onPageMessage = [this] (std::string_view message)
    {
        // The copied pointer keeps the view alive while invokeBinding runs, even if the binding
        // destroys it; with no view, the message is dropped.
        if (const auto current = view)
            current->invokeBinding (message);
    };
    callbacks.onResourceRequest = [this] (std::string_view path) { return fetchResource (path); };
    callbacks.onResourceRequestLater = [this] (std::string_view path, browser::ResourceAnswerFunction answer)
    {
        // An empty result means the path is not a user file, and returning false declines to
        // answer it later.
        auto file = pageResources.userFileFor (path);
        if (! file)
            return false;
        if (*file == juce::File()) // names no file the page may read: nothing to wait for
            answer (std::nullopt);
        else
            userFileReader->read (std::move (*file), std::move (answer));
        return true;
    };
    callbacks.onHelperExited = [this] (const browser::HelperExitStatus& status)
    {
        logError ("Web view helper ended: " + status.describe());
        onHelperExited.emit();
    };
    callbacks.onHelperLog = logFromHelper;
    return callbacks;
}

void WebView::create()
{
    // A held view, even one whose helper has ended, blocks a second create until destroy.
    if (view != nullptr)
        return;

    const auto options = makeOptions();
    try
    {
        view = std::make_shared<PageView> (viewFactory (options, makeCallbacks()), browser::postMessageExpression (options.messageHandlerName));
        // Set only after view is assigned, so isCreated never reports a view that is not yet
        // stored.
        viewHeld = true;
    }
    catch (const std::exception& error)
    {
        logError (std::string ("Failed to create web view: ") + error.what());
    }
}

void WebView::announce()
{
    // Held here: a slot may destroy the view while the signal runs.
    const auto current = view;
    if (current == nullptr)
        return;

    onCreated.emit (*current);

    // Loaded after the slots have bound the page functions, so the first document has them.
    if (view == current)
        current->browserView().navigate (makeOptions().privateOrigin + "/");
}

void WebView::destroy()
{
    // Emitted while the view still exists, so slots can still reach it.
    onDestroyed.emit();
    // The closing view takes no answer: what it still asked for is not read, and the next view's
    // reads do not wait behind it.
    userFileReader->dropQueued();
    view.reset();
    // Cleared after the view is released, so isCreated stays true until the view is gone.
    viewHeld = false;
}

bool WebView::isCreated() const noexcept
{
    return viewHeld;
}

bool WebView::isReady() const
{
    return view != nullptr && view->isReady();
}

std::uint64_t WebView::nativeWindow() const
{
    return view != nullptr ? view->nativeWindow() : 0;
}

void WebView::evaluateJavascript (std::string_view script)
{
    if (view != nullptr)
        view->evaluateJavascript (script);
}

SafeWebViewCallback WebView::makeSafeCallback (PageView::Reply reply) const
{
    // Handed the current view, which is null when none exists.
    return SafeWebViewCallback (std::move (reply), view);
}

std::optional<browser::BrowserResource> WebView::fetchResource (std::string_view path) const
{
    return pageResources.fetch (path);
}

void WebView::setClipboardShortcutsEnabled (bool enabled) noexcept
{
    clipboardShortcutsEnabled = enabled;
}

bool WebView::areClipboardShortcutsEnabled() const noexcept
{
    return clipboardShortcutsEnabled;
}

void WebView::setViewFactory (ViewFactory factory)
{
    viewFactory = std::move (factory);
}

void WebView::setPageResources (PageResources resources)
{
    pageResources = std::move (resources);
}

void WebView::setUserFileReader (UserFileReader::ReadFile readFile)
{
    // Assigning destroys the previous reader, which answers its queued reads with nothing and
    // waits for the chunk it is reading.
    userFileReader = std::make_unique<UserFileReader> (std::move (readFile));
}

} // namespace revura
