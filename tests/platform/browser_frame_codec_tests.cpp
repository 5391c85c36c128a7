/*
 * Tests the browser helper's wire format. encodeCommand and encodeEvent build a frame made of a
 * length header of frameHeaderBytes bytes, a kind byte and a payload. FrameDecoder gathers
 * incoming bytes through append or prepareWrite/commitWrite, and next() yields a Frame only once
 * one is complete. decodeCommand and decodeEvent parse a Frame and throw ProtocolError on any
 * malformed input, as does next() for a bad length.
 */
#include "revura/browser/FrameDecoder.h"
#include "revura/browser/Messages.h"
#include "revura/browser/PayloadWriter.h"
#include "revura/browser/ProtocolError.h"

#include <gtest/gtest.h>
#include <numeric>
#include <random>

using namespace revura::browser;

namespace
{
// The fixed seed makes the body the same on every run. Each byte takes the low 8 bits of one
// generator output.
std::vector<std::uint8_t> bigBody (std::size_t size)
{
    std::vector<std::uint8_t> body (size);
    std::mt19937 random (7);
    for (auto& byte : body)
        byte = static_cast<std::uint8_t> (random());
    return body;
}

// Covers edge values: the largest 64-bit id, -1 and 2147483647, empty strings and bodies, embedded
// NUL and 0xFF bytes, and a CreateView both with and without its trailing optional path.
std::vector<Command> everyCommand()
{
    return {
        command::CreateView { "Revura Dedivu/0.9.0 (Linux) Host", "/tmp/profile", "revura://dedivu.local", "revura", true, false, -1, 2147483647 },
        command::CreateView { "agent", "/home/u/.local/share/Revura/Dedivu/wv/host", "revura://dedivu.local", "revura", true, false, 420, 720,
                              "/home/u/.cache/Revura/Dedivu/wv/host" },
        command::AddScriptAtDocumentStart { "window.x = `\\u0000`;" },
        command::EvaluateJavascript { std::string ("with\0nul and \xff bytes", 20) },
        command::Navigate { "revura://dedivu.local/" },
        command::ResourceAnswer { 0xFFFFFFFFFFFFFFFFull, true, "text/html", { 0, 1, 2, 255 } },
        command::ResourceAnswer { 3, false, "", {} },
        command::DeleteAllCookies { 12 },
        command::StartDrag { 5, "file:///tmp/a%20b.wav", "", std::string ("{\"k\":\"\0\"}", 10) },
        command::StartDrag { 6, "", "some text", "" },
    };
}

// Includes non-ASCII UTF-8 text, both values of each flag, an empty log text and two log levels.
std::vector<Event> everyEvent()
{
    return {
        event::Ready { 0x1c00003 },
        event::PageMessage { R"({"id":1,"fn":"__log__","params":["é"]})" },
        event::ResourceRequest { 9, "/_file/C%3A%5Cx.wav?q=1" },
        event::LoadFinished { "revura://dedivu.local/" },
        event::NavigationStateChanged { true, false },
        event::CookiesDeleted { 4, true },
        event::DragFinished { 5, true },
        event::DragFinished { 6, false },
        event::HelperLog { HelperLogLevel::error, "the page's web process crashed" },
        event::HelperLog { HelperLogLevel::trace, "" },
    };
}

// Throws if the bytes do not form a whole frame, so a test fails with a clear error instead of
// dereferencing an empty optional.
Frame onlyFrameOf (FrameDecoder& decoder, const std::vector<std::uint8_t>& bytes)
{
    decoder.append (bytes);
    auto frame = decoder.next();
    if (! frame)
        throw std::logic_error ("no frame");
    return *frame;
}
} // namespace

TEST (BrowserFrameCodec, every_command_and_event_survives_a_round_trip)
{
    for (const auto& message : everyCommand())
    {
        FrameDecoder decoder;
        EXPECT_EQ (decodeCommand (onlyFrameOf (decoder, encodeCommand (message))), message);
        // After decoding one whole frame the decoder holds no bytes, so the frame was consumed
        // exactly.
        EXPECT_EQ (decoder.bufferedBytes(), 0u);
    }

    for (const auto& message : everyEvent())
    {
        FrameDecoder decoder;
        EXPECT_EQ (decodeEvent (onlyFrameOf (decoder, encodeEvent (message))), message);
    }
}

TEST (BrowserFrameCodec, multi_megabyte_answer_arrives_whole_through_uneven_partial_reads)
{
    // The body is 12 MiB plus 17 bytes. The odd size makes the final piece land unaligned.
    const command::ResourceAnswer answer { 5, true, "application/octet-stream", bigBody (12 * 1024 * 1024 + 17) };
    const auto wire = encodeCommand (answer);

    FrameDecoder decoder;
    std::mt19937 random (3);
    std::size_t offset = 0;
    std::optional<Command> decoded;

    while (offset < wire.size())
    {
        // Pieces are 1 to 300000 bytes, and the last is clipped to what remains. With an average
        // of about 150000 bytes, the frame arrives in roughly 84 pieces.
        const auto piece = std::min<std::size_t> (wire.size() - offset, 1 + random() % 300000);
        // This models a socket read straight into the decoder's buffer. prepareWrite must return
        // at least piece writable bytes, and commitWrite then counts them as received.
        auto space = decoder.prepareWrite (piece);
        std::copy_n (wire.begin() + static_cast<std::ptrdiff_t> (offset), piece, space.begin());
        decoder.commitWrite (piece);
        offset += piece;

        if (auto frame = decoder.next())
        {
            EXPECT_EQ (offset, wire.size()) << "frame handed out before its last byte arrived";
            decoded = decodeCommand (*frame);
        }
    }

    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (std::get<command::ResourceAnswer> (*decoded), answer);
}

TEST (BrowserFrameCodec, frames_fed_one_byte_at_a_time_come_out_in_order)
{
    std::vector<std::uint8_t> stream;
    for (const auto& message : everyEvent())
    {
        const auto frame = encodeEvent (message);
        stream.insert (stream.end(), frame.begin(), frame.end());
    }

    FrameDecoder decoder;
    std::vector<Event> decoded;
    for (auto byte : stream)
    {
        // Fed one byte at a time, and draining every complete frame after each byte, the decoder
        // must handle headers and bodies split anywhere and frames that follow each other
        // directly.
        decoder.append ({ &byte, 1 });
        while (auto frame = decoder.next())
            decoded.push_back (decodeEvent (*frame));
    }

    EXPECT_EQ (decoded, everyEvent());
}

TEST (BrowserFrameCodec, declared_length_over_the_limit_is_rejected_before_the_body_arrives)
{
    FrameDecoder decoder (1024);
    // The length header is little-endian: 0x01 + 0x04 × 256 = 1025, one more than the limit of
    // 1024. next() must throw with only the header buffered, without waiting for the body.
    const std::uint8_t header[] = { 0x01, 0x04, 0x00, 0x00 }; // 1025
    decoder.append (header);
    EXPECT_THROW (decoder.next(), ProtocolError);

    FrameDecoder defaultDecoder;
    // A declared length of 0xFFFFFFFF is over the default limit.
    const std::uint8_t huge[] = { 0xFF, 0xFF, 0xFF, 0xFF, 1 };
    defaultDecoder.append (huge);
    EXPECT_THROW (defaultDecoder.next(), ProtocolError);
}

TEST (BrowserFrameCodec, frame_without_a_kind_is_rejected)
{
    FrameDecoder decoder;
    // A declared length of 0 leaves no room for the kind byte, which shows that the length
    // includes the kind byte.
    const std::uint8_t empty[] = { 0, 0, 0, 0 };
    decoder.append (empty);
    EXPECT_THROW (decoder.next(), ProtocolError);
}

TEST (BrowserFrameCodec, every_truncation_of_a_payload_is_rejected)
{
    for (const auto& message : everyCommand())
    {
        const auto wire = encodeCommand (message);
        // The kind byte follows the header, and the rest is the payload. Every strict prefix, from
        // 0 up to size − 1 bytes, must be rejected.
        const auto kind = wire[frameHeaderBytes];
        const std::span<const std::uint8_t> payload (wire.data() + frameHeaderBytes + 1, wire.size() - frameHeaderBytes - 1);

        for (std::size_t length = 0; length < payload.size(); ++length)
            EXPECT_THROW (decodeCommand (Frame { kind, payload.first (length) }), ProtocolError)
                << "kind " << int (kind) << " cut to " << length;
    }
}

TEST (BrowserFrameCodec, malformed_payloads_are_rejected)
{
    struct Case
    {
        const char* what;
        std::uint8_t kind;
        std::vector<std::uint8_t> payload;
        bool isCommand;
    };

    // Strings are encoded as a 4-byte little-endian length followed by the bytes, and these cases
    // break that rule in turn. The near-4 GiB length checks that the bounds test cannot overflow.
    // The other cases are a trailing byte after a complete payload, a flag of 2, and a window id
    // short of 8 bytes. Level 5 comes before an empty string and exceeds error. A valid Ready
    // payload is also sent down the command path.
    const std::vector<Case> cases {
        { "unknown command kind", 200, {}, true },
        { "event kind sent as a command", static_cast<std::uint8_t> (MessageKind::ready), { 0, 0, 0, 0, 0, 0, 0, 0 }, true },
        { "unknown event kind", 9, {}, false },
        { "string longer than the payload", static_cast<std::uint8_t> (MessageKind::navigate), { 10, 0, 0, 0, 'a', 'b' }, true },
        { "string length near 4 GiB", static_cast<std::uint8_t> (MessageKind::pageMessage), { 0xFF, 0xFF, 0xFF, 0xFF, 'a' }, false },
        { "trailing byte", static_cast<std::uint8_t> (MessageKind::navigate), { 1, 0, 0, 0, 'a', 0 }, true },
        { "flag that is not 0 or 1", static_cast<std::uint8_t> (MessageKind::navigationStateChanged), { 1, 2 }, false },
        { "ready without its window id", static_cast<std::uint8_t> (MessageKind::ready), { 1, 2, 3 }, false },
        { "log level above error", static_cast<std::uint8_t> (MessageKind::helperLog), { 5, 0, 0, 0, 0 }, false },
    };

    for (const auto& c : cases)
    {
        const Frame frame { c.kind, c.payload };
        if (c.isCommand)
            EXPECT_THROW (decodeCommand (frame), ProtocolError) << c.what;
        else
            EXPECT_THROW (decodeEvent (frame), ProtocolError) << c.what;
    }
}

TEST (BrowserFrameCodec, decoder_buffer_stays_bounded_over_a_long_stream)
{
    FrameDecoder decoder;
    const auto frame = encodeEvent (event::PageMessage { std::string (1000, 'x') });

    // About 20 MB passes through in total. prepareWrite(1) returning under 64 KiB afterwards shows
    // that the buffer space did not grow with the traffic.
    for (int i = 0; i < 20000; ++i)
    {
        // Leave a partial frame behind every time so that the buffer never empties by itself.
        decoder.append ({ frame.data(), 600 });
        // After only 600 bytes the frame is incomplete, so this loop must find nothing.
        while (decoder.next()) {}
        decoder.append ({ frame.data() + 600, frame.size() - 600 });
        ASSERT_TRUE (decoder.next().has_value());
    }

    EXPECT_LT (decoder.prepareWrite (1).size(), 64u * 1024u);
}
