/*
 * Builds one outgoing frame in a single vector. The constructor leaves room for the header and
 * writes the kind byte, and the put calls append little-endian fields in the layout PayloadReader
 * reads. finish fills the header with the length and hands the vector over. Byte strings get a
 * 32-bit length prefix.
 */
#include "revura/browser/PayloadWriter.h"

#include "LittleEndian.h"
#include "revura/browser/FrameDecoder.h"
#include "revura/browser/ProtocolError.h"

#include <limits>

namespace revura::browser
{

PayloadWriter::PayloadWriter (std::uint8_t kind, std::size_t expectedPayloadBytes)
{
    // Reserving room for the header, the kind byte and the expected payload up front avoids
    // regrowth when the guess is right.
    frame.reserve (frameHeaderBytes + 1 + expectedPayloadBytes);
    // These header bytes are placeholders until finish writes the length into them.
    frame.resize (frameHeaderBytes);
    frame.push_back (kind);
}

void PayloadWriter::putRaw (const std::uint8_t* data, std::size_t size)
{
    frame.insert (frame.end(), data, data + size);
}

void PayloadWriter::putU8 (std::uint8_t value) { frame.push_back (value); }

void PayloadWriter::putBool (bool value) { frame.push_back (value ? 1 : 0); }

void PayloadWriter::putU32 (std::uint32_t value)
{
    std::uint8_t bytes[4];
    detail::storeLittleEndian (bytes, value);
    putRaw (bytes, sizeof (bytes));
}

// Stores the two's-complement bits, so -1 goes out as FF FF FF FF.
void PayloadWriter::putI32 (std::int32_t value) { putU32 (static_cast<std::uint32_t> (value)); }

void PayloadWriter::putU64 (std::uint64_t value)
{
    std::uint8_t bytes[8];
    detail::storeLittleEndian (bytes, value);
    putRaw (bytes, sizeof (bytes));
}

void PayloadWriter::putBytes (std::string_view bytes)
{
    // An oversized field is refused before its length is written, so nothing is appended when this
    // throws.
    if (bytes.size() > maxFrameBytes)
        throw ProtocolError ("field too long for a frame");

    putU32 (static_cast<std::uint32_t> (bytes.size()));
    putRaw (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
}

void PayloadWriter::putBytes (const std::vector<std::uint8_t>& bytes)
{
    putBytes (std::string_view (reinterpret_cast<const char*> (bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> PayloadWriter::finish()
{
    // The declared length counts the kind byte and the payload but not the header; a frame holding
    // only a kind byte declares 1.
    const auto declared = frame.size() - frameHeaderBytes;

    if (declared > maxFrameBytes)
        throw ProtocolError ("frame too long");

    detail::storeLittleEndian (frame.data(), static_cast<std::uint32_t> (declared));
    // The frame is moved out, so this writer holds no usable frame afterward.
    return std::move (frame);
}

} // namespace revura::browser
