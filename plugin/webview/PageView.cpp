/*
 * Implements the page-function protocol on top of the browser view. bind builds a script from a
 * template that defines the page global, installs it for later documents, runs it in the current
 * one, and stores the handler by name. Each message the page posts reaches invokeBinding, which
 * parses it, finds the handler and the call id, and passes the handler a reply from makeReply.
 * That reply, or a thrown exception, ends in resolveBinding, which settles window._fnBindings[id]
 * by evaluating script. lifetimeToken is held weakly by every reply, so no reply touches the view
 * after it is destroyed.
 */
#include "PageView.h"

#include "JsonText.h"
#include "ReplaceAll.h"
#include "plugin/logging/Logging.h"

#include <revura/json/DepthLimitedJson.h>

#include <cctype>
#include <charconv>
#include <optional>

namespace revura
{
namespace
{
// Fills the three placeholders in turn: the name, then the page statements of stepBeforeCall, then
// the posting expression, which receives the serialized message. BigInt arguments are sent as
// decimal strings.
std::string makeBindingScript (std::string_view name, std::string_view postMessage, std::string_view stepBeforeCall)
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
    STEP_BEFORE_CALL
    INVOKE_BINDING(message);
    return promise;
  };
})();
)";
    replaceAll (script, "FUNCTION_NAME", name);
    replaceAll (script, "STEP_BEFORE_CALL", stepBeforeCall);
    replaceAll (script, "INVOKE_BINDING", postMessage);
    return script;
}

// A number, or a string holding a decimal number; nullopt for anything else.
std::optional<std::int64_t> readCallId (const nlohmann::json& id)
{
    // A string must be decimal in full: "12" gives 12, while "12a" or " 12" gives nullopt.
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

bool isHexQuad (std::string_view text, std::size_t at)
{
    if (at + 4 > text.size())
        return false;
    for (std::size_t i = at; i < at + 4; ++i)
        if (! std::isxdigit (static_cast<unsigned char> (text[i])))
            return false;
    return true;
}

unsigned readHexQuad (std::string_view text, std::size_t at)
{
    unsigned value = 0;
    std::from_chars (text.data() + at, text.data() + at + 4, value, 16);
    return value;
}

// The page's JSON.stringify writes a lone UTF-16 surrogate (half of a split emoji, say) as a
// \uD8xx escape that no UTF-8 decoder accepts. Replacing each lone one by U+FFFD makes the
// message readable enough to find the call it belongs to.
std::string replaceLoneSurrogateEscapes (std::string_view text)
{
    std::string repaired;
    repaired.reserve (text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // A backslash that ends the text has nothing to escape and is copied as it is.
        if (text[i] != '\\' || i + 1 >= text.size())
        {
            repaired += text[i];
            continue;
        }
        if (text[i + 1] != 'u' || ! isHexQuad (text, i + 2))
        {
            repaired.append (text.substr (i, 2));
            ++i;
            continue;
        }

        const auto unit = readHexQuad (text, i + 2);
        const bool high = unit >= 0xd800 && unit <= 0xdbff;
        const bool low = unit >= 0xdc00 && unit <= 0xdfff;
        const bool pairedHigh = high && text.substr (i + 6, 2) == "\\u" && isHexQuad (text, i + 8)
                             && readHexQuad (text, i + 8) >= 0xdc00 && readHexQuad (text, i + 8) <= 0xdfff;
        if (pairedHigh)
        {
            repaired.append (text.substr (i, 12));
            i += 11;
        }
        else if (high || low)
        {
            repaired += "\\ufffd";
            i += 5;
        }
        else
        {
            repaired.append (text.substr (i, 6));
            i += 5;
        }
    }
    return repaired;
}
} // namespace

PageView::PageView (std::unique_ptr<browser::BrowserView> viewIn, std::string postMessageExpressionIn)
    : view (std::move (viewIn)),
      postMessageExpression (std::move (postMessageExpressionIn))
{
}

PageView::~PageView() = default;

bool PageView::bind (const std::string& name, Handler handler, std::string_view stepBeforeCall)
{
    const auto script = makeBindingScript (name, postMessageExpression, stepBeforeCall);

    // The handler is stored only when both the stored script and the run in the current page
    // succeed.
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
    auto message = json::parseDepthLimited (messageText);
    bool undecodable = false;
    // The repaired copy is used only to find the call, which is then rejected rather than run with
    // altered arguments.
    if (message.is_discarded())
    {
        message = json::parseDepthLimited (replaceLoneSurrogateEscapes (messageText));
        undecodable = true;
    }
    if (! message.is_object())
        return;

    const auto fn = message.find ("fn");
    const auto id = message.find ("id");
    if (fn == message.end() || ! fn->is_string() || id == message.end())
        return;

    const auto callId = readCallId (*id);
    const auto handler = handlers.find (fn->get<std::string>());
    // A call with id 0 or to a name never bound is dropped without any answer.
    if (! callId || *callId == 0 || handler == handlers.end())
        return;

    // For id 7 this is "window._fnBindings[7]", the page entry that holds the promise's resolve
    // and reject.
    const auto target = "window._fnBindings[" + std::to_string (*callId) + "]";
    if (undecodable)
        return resolveBinding (target, {}, "Invalid arguments");

    const auto params = message.contains ("params") ? message["params"] : nlohmann::json();
    // Taken before the handler runs, because the handler may destroy this view; the catch below
    // then must not touch it.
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
    // The value or the error is written as JSON text; deleting the entry after settling it keeps
    // window._fnBindings from growing with every call.
    std::string script = target;
    if (error.empty())
        script += ".resolve(" + toJsonText (value) + "); delete " + target + ";";
    else
        script += ".reject(" + toJsonText (error) + "); delete " + target + ";";

    view->evaluateJavascript (script);
}

PageView::Reply PageView::makeReply (std::string target)
{
    // The lambda captures this as a raw pointer but checks the weak token first; the token dies
    // with the view, so a reply kept past the view does nothing.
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
