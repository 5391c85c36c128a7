#pragma once

#include "revura/browser/BrowserView.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace revura
{

/** The page's browser view together with the page-function binding protocol.

    A bound function becomes a global of the page that returns a promise. The page posts each
    call as the JSON text {"id", "fn", "params"}; invokeBinding hands the parameters (always an
    array, values as JSON) to the handler with a reply function, and the reply settles the
    page's promise through window._fnBindings[id]. Handlers may reply at once or later; a
    handler that throws rejects the call with the exception's text.

    @code
    view.bind ("__getBuildNumber__", [] (const nlohmann::json&, PageView::Reply reply) {
        reply ("28966381356.1", {});
    });
    @endcode

    The reply function holds this view weakly: after the view is gone it does nothing. It is not
    thread-safe; handlers that answer from another thread wrap it in a SafeWebViewCallback.

    Threads: message thread only (every call, every handler, every reply function).
*/
class PageView
{
public:
    /** A reply: a value and an error text; an empty text resolves, any other rejects. */
    using Reply = std::function<void (nlohmann::json value, std::string error)>;
    using Handler = std::function<void (const nlohmann::json& params, Reply reply)>;

    /** `postMessageExpression` is the page's expression for posting a message to native code. */
    PageView (std::unique_ptr<browser::BrowserView> view, std::string postMessageExpression);
    ~PageView();

    PageView (const PageView&) = delete;
    PageView& operator= (const PageView&) = delete;

    /** Installs the page-side function in every document from now on and in the current one,
        and stores the handler (replacing one of the same name). False when the view cannot take
        the script (its process is gone); the handler is then not stored. `stepBeforeCall`, page
        script (statements), runs in the page at each call, synchronously with the caller, before
        the call is posted.
    */
    bool bind (const std::string& name, Handler handler, std::string_view stepBeforeCall = {});

    /** Dispatches one message posted by the page; messages that are not calls are ignored. */
    void invokeBinding (std::string_view messageText);

    /** Settles the page's promise stored under `target` (e.g. "window._fnBindings[7]"). */
    void resolveBinding (const std::string& target, const nlohmann::json& value, const std::string& error);

    bool evaluateJavascript (std::string_view script);
    bool isReady() const { return view->isReady(); }
    std::uint64_t nativeWindow() const { return view->nativeWindow(); }
    browser::BrowserView& browserView() noexcept { return *view; }

private:
    Reply makeReply (std::string target);

    std::unique_ptr<browser::BrowserView> view;
    std::string postMessageExpression;
    std::unordered_map<std::string, Handler> handlers;

    // Expires with the view; reply functions hold it weakly.
    std::shared_ptr<int> lifetimeToken = std::make_shared<int> (0);
};

} // namespace revura
