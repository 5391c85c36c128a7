/*
 * Encodes and decodes the messages of the helper channel, where Commands go to the helper and
 * Events come back. Each frame carries a kind byte. An encoder writes its fields in a fixed order
 * through PayloadWriter, and the matching decoder reads the same fields in the same order through
 * PayloadReader. So an encoder and its decoder case must change together. Unknown kinds, bad log
 * levels and whatever PayloadReader rejects surface as ProtocolError.
 */
#include "revura/browser/Messages.h"

#include "revura/browser/PayloadReader.h"
#include "revura/browser/PayloadWriter.h"
#include "revura/browser/ProtocolError.h"
#include "revura/browser/Overloaded.h"

#include <string>

namespace revura::browser
{
namespace
{
    PayloadWriter writerFor (MessageKind kind, std::size_t expectedPayloadBytes = 0)
    {
        // Kinds with short fixed fields pass no hint. Kinds with scripts, text or bodies pass
        // their string sizes plus 4 bytes per string and the bytes of their fixed fields.
        return PayloadWriter (static_cast<std::uint8_t> (kind), expectedPayloadBytes);
    }

    template <typename Message>
    Message finishReading (PayloadReader& reader, Message message)
    {
        // Every decoder ends here after its last field, so the payload is checked against the
        // exact field list.
        reader.expectEnd();
        return message;
    }

    HelperLogLevel readLogLevel (PayloadReader& reader)
    {
        const auto level = reader.readU8();
        // Bytes above the value of HelperLogLevel::error are rejected before the cast.
        if (level > static_cast<std::uint8_t> (HelperLogLevel::error))
            throw ProtocolError ("unknown log level " + std::to_string (level));
        return static_cast<HelperLogLevel> (level);
    }

    // Being noreturn lets the decoders' default branches end without a return statement.
    [[noreturn]] void throwUnknownKind (std::uint8_t kind)
    {
        throw ProtocolError ("unknown message kind " + std::to_string (kind));
    }
} // namespace

std::vector<std::uint8_t> encodeCommand (const Command& message)
{
    return std::visit (Overloaded {
        [] (const command::CreateView& m)
        {
            auto w = writerFor (MessageKind::createView);
            w.putBytes (m.userAgent);
            w.putBytes (m.userDataFolder);
            w.putBytes (m.privateOrigin);
            w.putBytes (m.messageHandlerName);
            w.putBool (m.transparentBackground);
            w.putBool (m.enableDebugMode);
            // Width and height travel as signed 32-bit values.
            w.putI32 (m.width);
            w.putI32 (m.height);
            w.putBytes (m.cacheFolder);
            return w.finish();
        },
        [] (const command::AddScriptAtDocumentStart& m)
        {
            // The 4 extra bytes are the size written with the script.
            auto w = writerFor (MessageKind::addScriptAtDocumentStart, m.script.size() + 4);
            w.putBytes (m.script);
            return w.finish();
        },
        [] (const command::EvaluateJavascript& m)
        {
            auto w = writerFor (MessageKind::evaluateJavascript, m.script.size() + 4);
            w.putBytes (m.script);
            return w.finish();
        },
        [] (const command::Navigate& m)
        {
            auto w = writerFor (MessageKind::navigate);
            w.putBytes (m.url);
            return w.finish();
        },
        [] (const command::ResourceAnswer& m)
        {
            // 17 covers the fixed fields around the strings: an 8-byte id, a 1-byte flag and two
            // 4-byte sizes.
            auto w = writerFor (MessageKind::resourceAnswer, m.body.size() + m.mimeType.size() + 17);
            w.putU64 (m.requestId);
            w.putBool (m.found);
            w.putBytes (m.mimeType);
            w.putBytes (m.body);
            return w.finish();
        },
        [] (const command::DeleteAllCookies& m)
        {
            auto w = writerFor (MessageKind::deleteAllCookies);
            w.putU64 (m.requestId);
            return w.finish();
        },
        [] (const command::StartDrag& m)
        {
            // 20 covers the 8-byte id and three 4-byte sizes.
            auto w = writerFor (MessageKind::startDrag, m.fileUri.size() + m.text.size() + m.customData.size() + 20);
            w.putU64 (m.requestId);
            w.putBytes (m.fileUri);
            w.putBytes (m.text);
            w.putBytes (m.customData);
            return w.finish();
        },
    }, message);
}

std::vector<std::uint8_t> encodeEvent (const Event& message)
{
    return std::visit (Overloaded {
        [] (const event::Ready& m)
        {
            auto w = writerFor (MessageKind::ready);
            // Events mirror the commands: each field order here must match its case in
            // decodeEvent.
            w.putU64 (m.windowId);
            return w.finish();
        },
        [] (const event::PageMessage& m)
        {
            auto w = writerFor (MessageKind::pageMessage, m.text.size() + 4);
            w.putBytes (m.text);
            return w.finish();
        },
        [] (const event::ResourceRequest& m)
        {
            auto w = writerFor (MessageKind::resourceRequest);
            w.putU64 (m.requestId);
            w.putBytes (m.path);
            return w.finish();
        },
        [] (const event::LoadFinished& m)
        {
            auto w = writerFor (MessageKind::loadFinished);
            w.putBytes (m.uri);
            return w.finish();
        },
        [] (const event::NavigationStateChanged& m)
        {
            auto w = writerFor (MessageKind::navigationStateChanged);
            w.putBool (m.canGoBack);
            w.putBool (m.canGoForward);
            return w.finish();
        },
        [] (const event::CookiesDeleted& m)
        {
            auto w = writerFor (MessageKind::cookiesDeleted);
            w.putU64 (m.requestId);
            w.putBool (m.success);
            return w.finish();
        },
        [] (const event::DragFinished& m)
        {
            auto w = writerFor (MessageKind::dragFinished);
            w.putU64 (m.requestId);
            w.putBool (m.dropped);
            return w.finish();
        },
        [] (const event::HelperLog& m)
        {
            // 5 is the level byte plus the 4-byte size of the text.
            auto w = writerFor (MessageKind::helperLog, m.text.size() + 5);
            w.putU8 (static_cast<std::uint8_t> (m.level));
            w.putBytes (m.text);
            return w.finish();
        },
    }, message);
}

Command decodeCommand (const Frame& frame)
{
    PayloadReader r (frame.payload);

    // The kind byte is cast without a range check. A value with no case lands in default and
    // throws.
    switch (static_cast<MessageKind> (frame.kind))
    {
        case MessageKind::createView:
        {
            command::CreateView m;
            m.userAgent = r.readString();
            m.userDataFolder = r.readString();
            m.privateOrigin = r.readString();
            m.messageHandlerName = r.readString();
            m.transparentBackground = r.readBool();
            m.enableDebugMode = r.readBool();
            // Width and height are read back as the signed 32-bit values the encoder wrote.
            m.width = r.readI32();
            m.height = r.readI32();
            m.cacheFolder = r.readString();
            return finishReading (r, m);
        }
        case MessageKind::addScriptAtDocumentStart:
        {
            command::AddScriptAtDocumentStart m;
            m.script = r.readString();
            return finishReading (r, std::move (m));
        }
        case MessageKind::evaluateJavascript:
        {
            command::EvaluateJavascript m;
            m.script = r.readString();
            return finishReading (r, std::move (m));
        }
        case MessageKind::navigate:
        {
            command::Navigate m;
            m.url = r.readString();
            return finishReading (r, std::move (m));
        }
        case MessageKind::resourceAnswer:
        {
            command::ResourceAnswer m;
            m.requestId = r.readU64();
            m.found = r.readBool();
            m.mimeType = r.readString();
            // The body is read as raw bytes rather than as a string, matching the encoder's
            // putBytes of the byte vector.
            m.body = r.readByteVector();
            return finishReading (r, std::move (m));
        }
        case MessageKind::deleteAllCookies:
        {
            command::DeleteAllCookies m;
            m.requestId = r.readU64();
            return finishReading (r, m);
        }
        case MessageKind::startDrag:
        {
            command::StartDrag m;
            m.requestId = r.readU64();
            m.fileUri = r.readString();
            m.text = r.readString();
            m.customData = r.readString();
            return finishReading (r, std::move (m));
        }
        default:
            throwUnknownKind (frame.kind);
    }
}

Event decodeEvent (const Frame& frame)
{
    PayloadReader r (frame.payload);

    // Only event kinds have cases here. A command kind arriving from the helper falls to default
    // and throws, just as event kinds do in decodeCommand.
    switch (static_cast<MessageKind> (frame.kind))
    {
        case MessageKind::ready:
        {
            event::Ready m;
            m.windowId = r.readU64();
            return finishReading (r, m);
        }
        case MessageKind::pageMessage:
        {
            event::PageMessage m;
            m.text = r.readString();
            return finishReading (r, std::move (m));
        }
        case MessageKind::resourceRequest:
        {
            event::ResourceRequest m;
            m.requestId = r.readU64();
            m.path = r.readString();
            return finishReading (r, std::move (m));
        }
        case MessageKind::loadFinished:
        {
            event::LoadFinished m;
            m.uri = r.readString();
            return finishReading (r, std::move (m));
        }
        case MessageKind::navigationStateChanged:
        {
            event::NavigationStateChanged m;
            m.canGoBack = r.readBool();
            m.canGoForward = r.readBool();
            return finishReading (r, m);
        }
        case MessageKind::cookiesDeleted:
        {
            event::CookiesDeleted m;
            m.requestId = r.readU64();
            m.success = r.readBool();
            return finishReading (r, m);
        }
        case MessageKind::dragFinished:
        {
            event::DragFinished m;
            m.requestId = r.readU64();
            m.dropped = r.readBool();
            return finishReading (r, m);
        }
        case MessageKind::helperLog:
        {
            event::HelperLog m;
            // The level is read and range-checked before the text, in the order the encoder wrote
            // them.
            m.level = readLogLevel (r);
            m.text = r.readString();
            return finishReading (r, std::move (m));
        }
        default:
            throwUnknownKind (frame.kind);
    }
}

} // namespace revura::browser
