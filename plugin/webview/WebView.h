#pragma once

#include "PageResources.h"
#include "PageView.h"
#include "SafeWebViewCallback.h"
#include "UserFileReader.h"
#include "plugin/messaging/Signal.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace revura
{

/** The processor's holder of the page's browser view.

    The holder lives as long as the processor; a view exists only between create and destroy
    (while an editor is open). create starts the view; once its window exists the holder emits
    onCreated (the processor binds the page functions there, then the editor embeds the window)
    and then loads the page from the private origin's root. Every request under that origin is
    answered by fetchResource, except those for the user's files, which a UserFileReader reads
    off the message thread and answers later; destroy drops the reads still queued. Scripts
    evaluated while no view exists are dropped.

    A view whose helper process dies stays held (so nothing is created twice) but is silent:
    the loss is logged, announced through onHelperExited, and the editor shows its empty
    background. What the helper has to say goes into the log at the level it gives, prefixed
    "Web view helper: ".

    Threads: message thread only.
*/
class WebView
{
public:
    /** Makes the browser view; the default runs the helper program shipped in the bundle. */
    using ViewFactory = std::function<std::unique_ptr<browser::BrowserView> (const browser::BrowserViewOptions&, browser::BrowserViewCallbacks)>;

    /** `cacheFolder` empty: the browser caches inside `userDataFolder`. */
    WebView (std::string userDataFolder, std::string name, std::string version, std::string cacheFolder = {});
    ~WebView();

    WebView (const WebView&) = delete;
    WebView& operator= (const WebView&) = delete;

    /** Emitted with the new view once its window exists. */
    Signal<PageView&> onCreated;
    /** Emitted by destroy before the view is released. */
    Signal<> onDestroyed;
    /** Emitted when the view's helper process has ended on its own: the view's window is gone,
        the view stays held (and silent) until destroy. */
    Signal<> onHelperExited;

    void create();
    void destroy();
    /** Whether a view is held. Safe from any thread: the host prepares (and so rebuilds the
        engine, which asks this) on its own thread. */
    bool isCreated() const noexcept;
    bool isReady() const;
    std::uint64_t nativeWindow() const;

    /** The current view, weakly; empty while none exists. */
    std::weak_ptr<PageView> currentView() const { return view; }

    void evaluateJavascript (std::string_view script);
    SafeWebViewCallback makeSafeCallback (PageView::Reply reply) const;

    std::optional<browser::BrowserResource> fetchResource (std::string_view path) const;
    static std::string buildUserAgent (std::string_view name, std::string_view version);

    void setClipboardShortcutsEnabled (bool enabled) noexcept;
    bool areClipboardShortcutsEnabled() const noexcept;

    const std::string& getUserDataFolder() const noexcept { return userDataFolder; }
    const std::string& getCacheFolder() const noexcept { return cacheFolder; }
    const std::string& getName() const noexcept { return name; }
    const std::string& getVersion() const noexcept { return version; }

    /** Replaces how views are made and where the page's files are read from (tests). */
    void setViewFactory (ViewFactory factory);
    void setPageResources (PageResources resources);
    /** Replaces how the user's files are read (tests); call it while no view exists. */
    void setUserFileReader (UserFileReader::ReadFile readFile);

    /** The helper program beside the module file: Contents/x86_64-linux/revura-webview-helper. */
    static juce::File helperProgram();

private:
    browser::BrowserViewOptions makeOptions() const;
    browser::BrowserViewCallbacks makeCallbacks();
    void announce();

    std::shared_ptr<PageView> view;
    std::atomic<bool> viewHeld { false };
    bool clipboardShortcutsEnabled = false;
    std::string userDataFolder;
    std::string cacheFolder;
    std::string name;
    std::string version;
    ViewFactory viewFactory;
    PageResources pageResources;
    // Last, so that its thread is the first thing to stop when the holder goes.
    std::unique_ptr<UserFileReader> userFileReader;
};

} // namespace revura
