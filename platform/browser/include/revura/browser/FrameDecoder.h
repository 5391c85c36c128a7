#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace revura::browser
{

/** The most bytes one frame may declare after its length field (kind + payload).

    Large enough for page resources (audio files the page fetches run to tens of megabytes),
    small enough that a corrupt length cannot make the reader allocate without bound.
*/
inline constexpr std::size_t maxFrameBytes = 512u * 1024u * 1024u;

/** Number of bytes in a frame's length field. */
inline constexpr std::size_t frameHeaderBytes = 4;

/** One decoded frame. The payload points into the decoder's buffer and stays valid only until
    the decoder is next written to or asked for the next frame.
*/
struct Frame
{
    std::uint8_t kind = 0;
    std::span<const std::uint8_t> payload;
};

/** Splits a byte stream into frames of the helper channel ([u32 LE length][u8 kind][payload]).

    Bytes arrive in any pieces (partial reads); the decoder keeps a growing buffer and hands out
    complete frames in order. A declared length of 0 or above `maxFrameBytes` throws
    ProtocolError as soon as the length field is complete, before anything is allocated for it.

    @code
    auto space = decoder.prepareWrite (65536);
    auto n = ::read (fd, space.data(), space.size());
    decoder.commitWrite (n);
    while (auto frame = decoder.next())
        handle (*frame);
    @endcode
*/
class FrameDecoder
{
public:
    explicit FrameDecoder (std::size_t frameLimit = maxFrameBytes) noexcept : limit (frameLimit) {}

    /** Space for at least `minimumBytes` more bytes, to be filled by a read and then committed. */
    std::span<std::uint8_t> prepareWrite (std::size_t minimumBytes);

    /** Marks `count` bytes of the space from `prepareWrite` as received. */
    void commitWrite (std::size_t count);

    /** Copies bytes in (convenience for tests and small pieces). */
    void append (std::span<const std::uint8_t> bytes);

    /** The next complete frame, or nothing when more bytes are needed. */
    std::optional<Frame> next();

    /** Bytes received but not yet handed out as frames. */
    std::size_t bufferedBytes() const noexcept { return writePosition - readPosition; }

private:
    std::size_t limit;
    std::vector<std::uint8_t> buffer;
    std::size_t readPosition = 0;
    std::size_t writePosition = 0;
};

} // namespace revura::browser
