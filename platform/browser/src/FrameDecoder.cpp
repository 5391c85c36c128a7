/*
 * Buffers bytes from the helper channel and cuts them into frames: a little-endian 32-bit length,
 * then a kind byte and its payload. Callers fill the buffer either through prepareWrite followed
 * by commitWrite, or by passing bytes to append. next then yields whole frames one at a time and
 * throws ProtocolError on a zero or over-limit length. A returned frame's payload points into the
 * buffer, so the next write, which may move or grow it, invalidates that payload.
 */
#include "revura/browser/FrameDecoder.h"

#include "LittleEndian.h"
#include "revura/browser/ProtocolError.h"

#include <algorithm>
#include <cstring>

namespace revura::browser
{

std::span<std::uint8_t> FrameDecoder::prepareWrite (std::size_t minimumBytes)
{
    // Moving the unread tail to the front before growing keeps the buffer no bigger than the
    // largest frame plus one read, however long the stream runs.
    if (readPosition > 0 && buffer.size() - writePosition < minimumBytes)
    {
        std::memmove (buffer.data(), buffer.data() + readPosition, writePosition - readPosition);
        writePosition -= readPosition;
        readPosition = 0;
    }

    if (buffer.size() - writePosition < minimumBytes)
        buffer.resize (std::max (writePosition + minimumBytes, buffer.size() * 2));

    return { buffer.data() + writePosition, buffer.size() - writePosition };
}

void FrameDecoder::commitWrite (std::size_t count)
{
    // Clamped, so a count larger than the span handed out cannot push writePosition past the end
    // of the buffer.
    writePosition += std::min (count, buffer.size() - writePosition);
}

void FrameDecoder::append (std::span<const std::uint8_t> bytes)
{
    auto space = prepareWrite (bytes.size());
    std::copy (bytes.begin(), bytes.end(), space.begin());
    commitWrite (bytes.size());
}

std::optional<Frame> FrameDecoder::next()
{
    const auto available = writePosition - readPosition;

    if (available < frameHeaderBytes)
        return std::nullopt;

    // The declared length counts the kind byte plus the payload, so a frame with a 3-byte payload
    // declares 4.
    const auto declared = detail::loadLittleEndian<std::uint32_t> (buffer.data() + readPosition);

    if (declared == 0)
        throw ProtocolError ("frame without a kind");

    if (declared > limit)
        throw ProtocolError ("frame longer than the limit");

    // A frame that is not yet complete stays in the buffer, and the next call retries from the
    // same readPosition.
    if (available - frameHeaderBytes < declared)
        return std::nullopt;

    const auto* start = buffer.data() + readPosition + frameHeaderBytes;
    readPosition += frameHeaderBytes + declared;

    // Rewinding both positions once everything is consumed lets the next write start at the front
    // without a memmove.
    if (readPosition == writePosition)
        readPosition = writePosition = 0;

    return Frame { start[0], { start + 1, declared - 1u } };
}

} // namespace revura::browser
