#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace revura::browser
{

/** Builds one frame of the helper channel: [u32 LE length][u8 kind][payload].

    Payload fields are little-endian integers and length-prefixed byte strings (u32 LE length,
    then the bytes), so text and binary data pass unchanged. The frame's length field is filled
    in by `finish`.

    @code
    PayloadWriter writer (kind);
    writer.putBytes (script);
    channel.send (writer.finish());
    @endcode
*/
class PayloadWriter
{
public:
    explicit PayloadWriter (std::uint8_t kind, std::size_t expectedPayloadBytes = 0);

    void putU8 (std::uint8_t value);
    void putBool (bool value);
    void putU32 (std::uint32_t value);
    void putI32 (std::int32_t value);
    void putU64 (std::uint64_t value);
    void putBytes (std::string_view bytes);
    void putBytes (const std::vector<std::uint8_t>& bytes);

    /** Writes the length field and hands out the finished frame; the writer is empty afterwards.
        Throws ProtocolError when the frame would exceed the protocol's maximum size.
    */
    std::vector<std::uint8_t> finish();

private:
    void putRaw (const std::uint8_t* data, std::size_t size);

    std::vector<std::uint8_t> frame;
};

} // namespace revura::browser
