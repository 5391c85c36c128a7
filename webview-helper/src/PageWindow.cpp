/*
 * Owns the helper's single web view inside a GtkPlug, turning commands into WebKitGTK calls and
 * WebKit callbacks into events. handle accepts CreateView first and only once. create then builds
 * the data manager, the web context with the private-origin scheme, the content manager with its
 * script message handler, the settings, the view, the plug window and the drag source, and finally
 * sends Ready with the plug's id. Requests under the private origin become ResourceRequest events,
 * answered later by ResourceAnswer commands through resourceRequests. Every unrecoverable
 * condition goes through fail, which logs to the plug-in and calls the fatal handler.
 */
#include "PageWindow.h"

#include "revura/browser/Overloaded.h"
#include "revura/browser/ViewOptionsValidation.h"

#include <algorithm>
#include <glib/gstdio.h>
#include <gtk/gtkx.h>
#include <memory>

namespace revura::webview
{
namespace
{
    // The async cookie clear takes a static callback, so the channel and request id travel in this
    // heap object, which onCookiesCleared deletes.
    struct CookieRequest
    {
        HelperChannel* channel;
        std::uint64_t requestId;
    };

    std::string schemeOf (const std::string& origin) { return origin.substr (0, origin.find ("://")); }
} // namespace

PageWindow::PageWindow (HelperChannel& helperChannel, std::function<void()> onFatal)
    : channel (helperChannel), fatalHandler (std::move (onFatal))
{
}

PageWindow::~PageWindow()
{
    // The drag source disconnects from the window and view in its destructor, so it must go while
    // both still exist.
    dragSource.reset();
    // Tearing the view down must not call back into a window that is going: neither the view
    // nor what it keeps that may outlive it (its history list, the script message handler).
    if (view != nullptr)
    {
        g_signal_handlers_disconnect_by_data (webkit_web_view_get_back_forward_list (view), this);
        g_signal_handlers_disconnect_by_data (view, this);
    }
    if (contentManager)
        g_signal_handlers_disconnect_by_data (contentManager.get(), this);
    if (window != nullptr)
    {
        g_signal_handlers_disconnect_by_data (window, this);
        // The handlers were disconnected just above, so this destroy does not reach
        // onWindowDestroyed and fail.
        gtk_widget_destroy (window);
    }
}

void PageWindow::fail (const std::string& reason)
{
    channel.log (browser::HelperLogLevel::error, reason);
    fatalHandler();
}

void PageWindow::handle (browser::Command&& message)
{
    // Every command except CreateView needs the view, and one that arrives early is treated as
    // fatal.
    if (view == nullptr && ! std::holds_alternative<browser::command::CreateView> (message))
        return fail ("a command arrived before the view was created");

    std::visit (browser::Overloaded {
        [this] (browser::command::CreateView& m)
        {
            if (view != nullptr)
                return fail ("the view was created twice");
            create (m);
        },
        [this] (browser::command::AddScriptAtDocumentStart& m)
        {
            // The script is injected into the top frame only, at document start, and stays in the
            // content manager for every later load.
            auto* script = webkit_user_script_new (m.script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script (contentManager.get(), script);
            webkit_user_script_unref (script);
        },
        [this] (browser::command::EvaluateJavascript& m)
        {
            // No callback is passed, so the script's result and any error are not reported.
            webkit_web_view_evaluate_javascript (view, m.script.data(), static_cast<gssize> (m.script.size()),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        },
        [this] (browser::command::Navigate& m) { webkit_web_view_load_uri (view, m.url.c_str()); },
        [this] (browser::command::ResourceAnswer& m) { resourceRequests.finish (std::move (m)); },
        [this] (browser::command::DeleteAllCookies& m)
        {
            // A timespan of 0 clears all cookies regardless of age. Ownership of the CookieRequest
            // passes to the completion callback.
            webkit_website_data_manager_clear (dataManager.get(), WEBKIT_WEBSITE_DATA_COOKIES, 0, nullptr,
                                               &PageWindow::onCookiesCleared, new CookieRequest { &channel, m.requestId });
        },
        [this] (browser::command::StartDrag& m) { dragSource->start (std::move (m)); },
    }, message);
}

void PageWindow::create (const browser::command::CreateView& options)
{
    // Both names are validated before any state is set, so an invalid CreateView leaves no partial
    // view behind.
    if (! browser::isValidPrivateOrigin (options.privateOrigin))
        return fail ("invalid private origin");
    if (! browser::isValidMessageHandlerName (options.messageHandlerName))
        return fail ("invalid message handler name");

    origin = options.privateOrigin;

    // With no data folder the session is ephemeral, and nothing is written to disk.
    if (options.userDataFolder.empty())
    {
        dataManager = GObjectPtr<WebKitWebsiteDataManager>::adopt (webkit_website_data_manager_new_ephemeral());
    }
    else
    {
        // With no cache folder given, the cache is a subfolder, so "/data" gives "/data/cache".
        // Both folders are created owner-only (0700).
        const auto cacheFolder = options.cacheFolder.empty() ? options.userDataFolder + "/cache" : options.cacheFolder;
        g_mkdir_with_parents (options.userDataFolder.c_str(), 0700);
        g_mkdir_with_parents (cacheFolder.c_str(), 0700);
        dataManager = GObjectPtr<WebKitWebsiteDataManager>::adopt (
            webkit_website_data_manager_new ("base-data-directory", options.userDataFolder.c_str(),
                                             "base-cache-directory", cacheFolder.c_str(), nullptr));

        // Cookies are kept in memory only unless told where to store them.
        const auto cookieFile = options.userDataFolder + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage (webkit_website_data_manager_get_cookie_manager (dataManager.get()),
                                                      cookieFile.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }

    context = GObjectPtr<WebKitWebContext>::adopt (webkit_web_context_new_with_website_data_manager (dataManager.get()));

    // WebKitGTK cannot intercept https, so the private origin is a scheme of our own; secure and
    // CORS-enabled so the page gets the same powers (fetch, storage, secure-context APIs) it
    // would have on an https origin.
    const auto scheme = schemeOf (origin);
    // Every request under this scheme, including requests for other hosts, reaches
    // onSchemeRequest.
    webkit_web_context_register_uri_scheme (context.get(), scheme.c_str(), &PageWindow::onSchemeRequest, this, nullptr);
    auto* security = webkit_web_context_get_security_manager (context.get());
    webkit_security_manager_register_uri_scheme_as_secure (security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, scheme.c_str());

    contentManager = GObjectPtr<WebKitUserContentManager>::adopt (webkit_user_content_manager_new());
    // The detailed signal name limits the callback to messages posted to this one handler name.
    const auto signalName = "script-message-received::" + options.messageHandlerName;
    g_signal_connect (contentManager.get(), signalName.c_str(), G_CALLBACK (&PageWindow::onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler (contentManager.get(), options.messageHandlerName.c_str());

    auto settings = GObjectPtr<WebKitSettings>::adopt (webkit_settings_new());
    if (! options.userAgent.empty())
        webkit_settings_set_user_agent (settings.get(), options.userAgent.c_str());
    webkit_settings_set_enable_developer_extras (settings.get(), options.enableDebugMode);

    // The view is kept as a raw pointer. After gtk_container_add the plug window owns it, which is
    // why onWindowDestroyed clears `view`.
    view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                          "web-context", context.get(),
                                          "user-content-manager", contentManager.get(),
                                          "settings", settings.get(),
                                          nullptr));

    if (options.transparentBackground)
    {
        const GdkRGBA transparent { 0.0, 0.0, 0.0, 0.0 };
        webkit_web_view_set_background_color (view, &transparent);
    }

    // Returning TRUE from "context-menu" suppresses the menu, so it appears only in debug mode.
    if (! options.enableDebugMode)
        g_signal_connect (view, "context-menu", G_CALLBACK (+[] (WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }), nullptr);

    g_signal_connect (view, "load-changed", G_CALLBACK (&PageWindow::onLoadChanged), this);
    g_signal_connect (webkit_web_view_get_back_forward_list (view), "changed", G_CALLBACK (&PageWindow::onHistoryChanged), this);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (&PageWindow::onWebProcessTerminated), this);

    // Passing 0 creates an unembedded plug. The plug-in embeds it using the id sent in Ready.
    window = gtk_plug_new (0);
    // A zero or negative requested size is clamped to 1 pixel.
    gtk_window_set_default_size (GTK_WINDOW (window), std::max (1, options.width), std::max (1, options.height));
    gtk_container_add (GTK_CONTAINER (window), GTK_WIDGET (view));

    // The window's life is the plug-in's to decide (by closing the channel), not a close request's.
    g_signal_connect (window, "delete-event", G_CALLBACK (gtk_true), nullptr);
    g_signal_connect (window, "destroy", G_CALLBACK (&PageWindow::onWindowDestroyed), this);

    // The drag source connects to the window and view, so it is created only after both exist.
    dragSource = std::make_unique<PageDragSource> (channel, window, GTK_WIDGET (view));
    gtk_widget_show_all (window);

    channel.send (browser::event::Ready { static_cast<std::uint64_t> (gtk_plug_get_id (GTK_PLUG (window))) });
}

std::optional<std::string> PageWindow::pathUnderOrigin (std::string_view uri) const
{
    if (! uri.starts_with (origin))
        return std::nullopt;

    const auto rest = uri.substr (origin.size());

    if (rest.empty())
        return "/";
    if (rest.front() != '/')
        return std::nullopt; // another host that merely starts like ours, e.g. "dedivu.local.evil"

    return std::string (rest);
}

void PageWindow::onSchemeRequest (WebKitURISchemeRequest* request, gpointer self)
{
    auto& page = *static_cast<PageWindow*> (self);
    const auto path = page.pathUnderOrigin (webkit_uri_scheme_request_get_uri (request));

    // URIs outside the origin are answered locally and never reach the plug-in.
    if (! path)
        return PendingResourceRequests::failNotFound (request);

    // The id returned by add is what a later ResourceAnswer uses to complete this request.
    page.channel.send (browser::event::ResourceRequest { page.resourceRequests.add (request), *path });
}

void PageWindow::onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    auto* value = webkit_javascript_result_get_js_value (result);

    // The binding protocol posts JSON text; anything else is not meant for us.
    if (! jsc_value_is_string (value))
        return;

    // jsc_value_to_string returns a new string, which is freed once the event has been built from
    // it.
    auto* text = jsc_value_to_string (value);
    static_cast<PageWindow*> (self)->channel.send (browser::event::PageMessage { text });
    g_free (text);
}

void PageWindow::onLoadChanged (WebKitWebView* view, WebKitLoadEvent loadEvent, gpointer self)
{
    auto& page = *static_cast<PageWindow*> (self);
    // Every load event reports navigation state, and reportNavigationState drops the reports that
    // are unchanged.
    page.reportNavigationState();

    if (loadEvent == WEBKIT_LOAD_FINISHED)
    {
        // The view may have no URI, in which case an empty string is sent.
        const auto* uri = webkit_web_view_get_uri (view);
        page.channel.send (browser::event::LoadFinished { uri != nullptr ? uri : "" });
    }
}

void PageWindow::onHistoryChanged (WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self)
{
    static_cast<PageWindow*> (self)->reportNavigationState();
}

void PageWindow::reportNavigationState()
{
    const browser::event::NavigationStateChanged state { webkit_web_view_can_go_back (view) != FALSE,
                                                         webkit_web_view_can_go_forward (view) != FALSE };

    // An event is sent only on the first report or when either flag differs from the last one
    // sent.
    if (lastReportedHistory && lastReportedHistory->canGoBack == state.canGoBack
        && lastReportedHistory->canGoForward == state.canGoForward)
        return;

    lastReportedHistory = state;
    channel.send (state);
}

void PageWindow::onCookiesCleared (GObject* manager, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<CookieRequest> request (static_cast<CookieRequest*> (data));
    GError* error = nullptr;
    // Success is reported as false whenever clear_finish fails, and the error is also logged.
    const bool cleared = webkit_website_data_manager_clear_finish (WEBKIT_WEBSITE_DATA_MANAGER (manager), result, &error) != FALSE;

    if (error != nullptr)
    {
        request->channel->log (browser::HelperLogLevel::warn, std::string ("cannot delete cookies: ") + error->message);
        g_error_free (error);
    }

    // Every DeleteAllCookies is answered exactly once, whether or not the clear succeeded.
    request->channel->send (browser::event::CookiesDeleted { request->requestId, cleared });
}

void PageWindow::onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self)
{
    const auto* what = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                     : "was ended";
    // A terminated web process is only logged. The view stays and the helper keeps running.
    static_cast<PageWindow*> (self)->channel.log (browser::HelperLogLevel::error, std::string ("the page's web process ") + what);
}

void PageWindow::onWindowDestroyed (GtkWidget*, gpointer self)
{
    auto& page = *static_cast<PageWindow*> (self);
    // The window is destroyed from outside. The drag source goes first while the widgets are still
    // valid, and the pointers are cleared so the destructor does not touch them again.
    page.dragSource.reset();
    page.window = nullptr;
    page.view = nullptr;
    page.fail ("the window was destroyed");
}

} // namespace revura::webview
