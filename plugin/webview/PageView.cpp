#include "PageView.h"

#include "JsonText.h"
#include "ReplaceAll.h"
#include "plugin/logging/Logging.h"

#include <revura/json/DepthLimitedJson.h>

#include <charconv>
#include <optional>

namespace revura
{
namespace
{
std::string makeBindingScript (std::string_view name, std::string_view postMessage)
{
    std::string script = R"((function() {
  window._fnBindings = window._fnBindings || { messageID: 1 };
  window["FUNCTION_NAME"] = function() {
    const messageID = ++window._fnBindings.messageID;
    const promise = new Promise((resolve, reject) => {
      window._fnBindings[messageID] = { resolve, reject };
    });
    const message = JSON.stringify({ id: messageID, fn: "FUNCTION_NAME", params: Array.prototype.slice.call(arguments) },
                                   (key, value) => typeof value === "bigint" ? value.toString() : value);
    INVOKE_BINDING(message);
    return promise;
  };
})();
)";
    replaceAll (script, "FUNCTION_NAME", name);
    replaceAll (script, "INVOKE_BINDING", postMessage);
    return script;
}

// A number, or a string holding a decimal number; nullopt for anything else.
std::optional<std::int64_t> readCallId (const nlohmann::json& id)
{
    if (id.is_number_integer())
        return id.get<std::int64_t>();

    if (id.is_string())
    {
        const auto& text = id.get_ref<const std::string&>();
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size())
            return value;
    }
    return std::nullopt;
}
} // namespace

PageView::PageView (std::unique_ptr<browser::BrowserView> viewIn, std::string postMessageExpressionIn)
    : view (std::move (viewIn)),
      postMessageExpression (std::move (postMessageExpressionIn))
{
}

PageView::~PageView() = default;

bool PageView::bind (const std::string& name, Handler handler)
{
    const auto script = makeBindingScript (name, postMessageExpression);

    if (! view->addScriptAtDocumentStart (script))
        return false;
    if (! view->evaluateJavascript (script))
        return false;

    handlers[name] = std::move (handler);
    return true;
}

void PageView::invokeBinding (std::string_view messageText)
{
    // Nested too deeply, a message is no call: its arguments would overflow the stack when copied.
    const auto message = json::parseDepthLimited (messageText);
    if (! message.is_object())
        return;

    const auto fn = message.find ("fn");
    const auto id = message.find ("id");
    if (fn == message.end() || ! fn->is_string() || id == message.end())
        return;

    const auto callId = readCallId (*id);
    const auto handler = handlers.find (fn->get<std::string>());
    if (! callId || *callId == 0 || handler == handlers.end())
        return;

    const auto target = "window._fnBindings[" + std::to_string (*callId) + "]";
    const auto params = message.contains ("params") ? message["params"] : nlohmann::json();
    const std::weak_ptr<int> stillAlive = lifetimeToken;

    // Copied: the handler may bind its own name again, replacing the map entry while it runs.
    const auto call = handler->second;
    try
    {
        call (params, makeReply (target));
    }
    catch (const std::exception& error)
    {
        if (! stillAlive.expired())
            resolveBinding (target, {}, error.what());
    }
    catch (...)
    {
        // Nothing may leave this call: it runs inside the event loop's descriptor callback.
        logError ("Page function " + fn->get<std::string>() + " failed with an unknown exception");
    }
}

void PageView::resolveBinding (const std::string& target, const nlohmann::json& value, const std::string& error)
{
    std::string script = target;
    if (error.empty())
        script += ".resolve(" + toJsonText (value) + "); delete " + target + ";";
    else
        script += ".reject(" + toJsonText (error) + "); delete " + target + ";";

    view->evaluateJavascript (script);
}

PageView::Reply PageView::makeReply (std::string target)
{
    return [this, stillAlive = std::weak_ptr<int> (lifetimeToken), target = std::move (target)] (nlohmann::json value, std::string error)
    {
        if (! stillAlive.expired())
            resolveBinding (target, value, error);
    };
}

bool PageView::evaluateJavascript (std::string_view script)
{
    return view->evaluateJavascript (script);
}

} // namespace revura
