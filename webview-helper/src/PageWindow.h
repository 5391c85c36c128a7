#pragma once

#include "GObjectPtr.h"
#include "HelperChannel.h"
#include "PageDragSource.h"
#include "PendingResourceRequests.h"
#include "revura/browser/Messages.h"

#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace revura::webview
{

/** The helper's window and the WebKit view in it, driven by the plug-in's commands.

    The first command must be CreateView: it builds the profile (website data manager on the
    user-data folder), the private origin's URI scheme (secure and CORS-enabled, every request
    forwarded to the plug-in), the script message handler, the settings and the window, a
    GtkPlug whose X window id is reported as Ready for the editor to embed.

    `onFatal` is called when the view cannot go on (bad options, a command out of order, the
    window destroyed, which happens when the embedding window is destroyed before the plug-in
    closed the channel): the helper then quits and the plug-in sees it exit.

    Threading: the GTK main thread only.
*/
class PageWindow
{
public:
    PageWindow (HelperChannel& channel, std::function<void()> onFatal);
    ~PageWindow();

    PageWindow (const PageWindow&) = delete;
    PageWindow& operator= (const PageWindow&) = delete;

    void handle (browser::Command&& message);

private:
    void create (const browser::command::CreateView& options);
    void fail (const std::string& reason);

    static void onSchemeRequest (WebKitURISchemeRequest* request, gpointer self);
    static void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void onLoadChanged (WebKitWebView* view, WebKitLoadEvent loadEvent, gpointer self);
    static void onHistoryChanged (WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer removed, gpointer self);
    static void onCookiesCleared (GObject* manager, GAsyncResult* result, gpointer request);
    static void onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void onWindowDestroyed (GtkWidget*, gpointer self);

    std::optional<std::string> pathUnderOrigin (std::string_view uri) const;
    void reportNavigationState();

    HelperChannel& channel;
    std::function<void()> fatalHandler;

    std::string origin;
    GObjectPtr<WebKitWebsiteDataManager> dataManager;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> contentManager;
    GtkWidget* window = nullptr; // owned by GTK's top-level list until destroyed
    WebKitWebView* view = nullptr; // owned by the window
    PendingResourceRequests resourceRequests;
    std::optional<browser::event::NavigationStateChanged> lastReportedHistory;
    std::unique_ptr<PageDragSource> dragSource;
};

} // namespace revura::webview
