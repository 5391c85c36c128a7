#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace revura::browser
{

/** Reads the fields of one frame's payload, strictly.

    Every read checks the remaining length first and throws ProtocolError instead of reading past
    the payload; `expectEnd` rejects trailing bytes, so a payload must match its message exactly.
    Booleans must be 0 or 1.
*/
class PayloadReader
{
public:
    explicit PayloadReader (std::span<const std::uint8_t> payload) noexcept : remaining (payload) {}

    std::uint8_t readU8();
    bool readBool();
    std::uint32_t readU32();
    std::int32_t readI32();
    std::uint64_t readU64();
    std::string readString();
    std::vector<std::uint8_t> readByteVector();

    /** Throws ProtocolError unless the whole payload has been read. */
    void expectEnd() const;

private:
    std::span<const std::uint8_t> take (std::size_t count, const char* field);
    std::span<const std::uint8_t> takeLengthPrefixed();

    std::span<const std::uint8_t> remaining;
};

} // namespace revura::browser
