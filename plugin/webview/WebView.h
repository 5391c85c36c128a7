#pragma once

#include "plugin/messaging/Signal.h"

#include <memory>
#include <string>
#include <string_view>

namespace revura::browser
{
class BrowserView;
}

namespace revura
{

using browser::BrowserView;

/** The processor's holder of the page's browser view.

    The holder lives as long as the processor; a view exists only between create and destroy
    (while an editor is open). Scripts evaluated while no view exists are dropped.

    This build has no browser layer yet: create makes no view, so isCreated stays false and
    evaluateJavascript does nothing. The signals, the profile folder and the identity are in
    place for the browser layer to use.

    Threads: message thread only.
*/
class WebView
{
public:
    WebView (std::string userDataFolder, std::string name, std::string version);
    ~WebView();

    WebView (const WebView&) = delete;
    WebView& operator= (const WebView&) = delete;

    /** Emitted with the new view once it exists. */
    Signal<BrowserView&> onCreated;
    /** Emitted by destroy before the view is released. */
    Signal<> onDestroyed;

    void create();
    void destroy();
    bool isCreated() const noexcept;

    void evaluateJavascript (std::string_view script);

    void setClipboardShortcutsEnabled (bool enabled) noexcept;
    bool areClipboardShortcutsEnabled() const noexcept;

    const std::string& getUserDataFolder() const noexcept { return userDataFolder; }
    const std::string& getName() const noexcept { return name; }
    const std::string& getVersion() const noexcept { return version; }

private:
    std::shared_ptr<BrowserView> view;
    bool clipboardShortcutsEnabled = false;
    std::string userDataFolder;
    std::string name;
    std::string version;
};

} // namespace revura
