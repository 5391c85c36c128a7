#pragma once

#include "revura/browser/FrameDecoder.h"
#include "revura/browser/HelperLogLevel.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace revura::browser
{

/** The messages of the web view helper channel, one frame each.

    Commands go from the plug-in to the helper, events from the helper to the plug-in. The helper
    handles commands strictly in the order they arrive, so a plug-in may send commands before the
    view reports `Ready`. There is no quit command: the helper quits when its channel closes.
    Kinds are part of the wire format: never renumber them.
*/
enum class MessageKind : std::uint8_t
{
    // plug-in -> helper
    createView = 1,
    addScriptAtDocumentStart = 2,
    evaluateJavascript = 3,
    navigate = 4,
    resourceAnswer = 6,
    deleteAllCookies = 7,
    startDrag = 8,

    // helper -> plug-in
    ready = 64,
    pageMessage = 65,
    resourceRequest = 66,
    loadFinished = 67,
    navigationStateChanged = 68,
    cookiesDeleted = 69,
    dragFinished = 70,
    helperLog = 71,
};

namespace command
{
    /** Must be the first command; the helper builds its window and view from it. */
    struct CreateView
    {
        std::string userAgent;
        std::string userDataFolder;
        std::string privateOrigin;
        std::string messageHandlerName;
        bool transparentBackground = true;
        bool enableDebugMode = false;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::string cacheFolder;
        bool operator== (const CreateView&) const = default;
    };

    struct AddScriptAtDocumentStart { std::string script; bool operator== (const AddScriptAtDocumentStart&) const = default; };
    struct EvaluateJavascript { std::string script; bool operator== (const EvaluateJavascript&) const = default; };
    struct Navigate { std::string url; bool operator== (const Navigate&) const = default; };

    /** The plug-in's answer to `event::ResourceRequest`; `found` false fails the request. */
    struct ResourceAnswer
    {
        std::uint64_t requestId = 0;
        bool found = false;
        std::string mimeType;
        std::vector<std::uint8_t> body;
        bool operator== (const ResourceAnswer&) const = default;
    };

    struct DeleteAllCookies { std::uint64_t requestId = 0; bool operator== (const DeleteAllCookies&) const = default; };

    /** Starts a drag out of the page from the last button press on the view, offering the copy
        action only. The helper offers `fileUri` (a file:// URI, when not empty) as
        text/uri-list, `text` (when not empty) as text, and `customData` (when not empty) as
        UTF-8 text (text/plain;charset=utf-8 and UTF8_STRING, unless `text` holds the text
        targets) and under the page's private target; it answers with `event::DragFinished`
        carrying the same request id.
    */
    struct StartDrag
    {
        std::uint64_t requestId = 0;
        std::string fileUri;
        std::string text;
        std::string customData;
        bool operator== (const StartDrag&) const = default;
    };
} // namespace command

namespace event
{
    /** The view exists; `windowId` is the X11 window to embed (the GtkPlug's). */
    struct Ready { std::uint64_t windowId = 0; bool operator== (const Ready&) const = default; };

    /** A string the page posted to the script message handler. */
    struct PageMessage { std::string text; bool operator== (const PageMessage&) const = default; };

    /** A request under the private origin. `path` is the request URI with the origin removed:
        it starts with "/" and keeps its query and percent-escapes as the page wrote them.
    */
    struct ResourceRequest { std::uint64_t requestId = 0; std::string path; bool operator== (const ResourceRequest&) const = default; };

    struct LoadFinished { std::string uri; bool operator== (const LoadFinished&) const = default; };
    struct NavigationStateChanged { bool canGoBack = false; bool canGoForward = false; bool operator== (const NavigationStateChanged&) const = default; };
    struct CookiesDeleted { std::uint64_t requestId = 0; bool success = false; bool operator== (const CookiesDeleted&) const = default; };

    /** A drag started by `command::StartDrag` ended; `dropped` is false when it was cancelled,
        refused by the target, or could not start at all. */
    struct DragFinished { std::uint64_t requestId = 0; bool dropped = false; bool operator== (const DragFinished&) const = default; };

    /** Something the helper has to say, for the plug-in's log at `level`. */
    struct HelperLog { HelperLogLevel level = HelperLogLevel::info; std::string text; bool operator== (const HelperLog&) const = default; };
} // namespace event

using Command = std::variant<command::CreateView,
                             command::AddScriptAtDocumentStart,
                             command::EvaluateJavascript,
                             command::Navigate,
                             command::ResourceAnswer,
                             command::DeleteAllCookies,
                             command::StartDrag>;

using Event = std::variant<event::Ready,
                           event::PageMessage,
                           event::ResourceRequest,
                           event::LoadFinished,
                           event::NavigationStateChanged,
                           event::CookiesDeleted,
                           event::DragFinished,
                           event::HelperLog>;

/** The whole frame for a message. Throws ProtocolError when it would exceed `maxFrameBytes`. */
std::vector<std::uint8_t> encodeCommand (const Command& message);
std::vector<std::uint8_t> encodeEvent (const Event& message);

/** Strict decoding: an unknown kind or log level, a short or over-long payload or a bad flag throws ProtocolError. */
Command decodeCommand (const Frame& frame);
Event decodeEvent (const Frame& frame);

} // namespace revura::browser
