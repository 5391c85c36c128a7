/*
 * Reads a payload from the front: each read cuts bytes off the front of `remaining`, so fields
 * must be read in the order they were written. A read that needs more bytes than remain throws
 * ProtocolError naming the field. Numbers are little-endian, and strings and byte vectors carry a
 * 32-bit length first. expectEnd then checks that nothing was left over.
 */
#include "revura/browser/PayloadReader.h"

#include "LittleEndian.h"
#include "revura/browser/ProtocolError.h"

namespace revura::browser
{

std::span<const std::uint8_t> PayloadReader::take (std::size_t count, const char* field)
{
    // The check comes before slicing so that first() stays in bounds; a count of zero always
    // succeeds, even on an empty payload.
    if (count > remaining.size())
        throw ProtocolError (std::string ("payload ends inside ") + field);

    auto taken = remaining.first (count);
    remaining = remaining.subspan (count);
    return taken;
}

std::uint8_t PayloadReader::readU8() { return take (1, "a byte")[0]; }

bool PayloadReader::readBool()
{
    const auto value = take (1, "a flag")[0];

    // Only 0 and 1 are accepted, so a byte of 2 throws rather than reading as true.
    if (value > 1)
        throw ProtocolError ("flag is neither 0 nor 1");

    return value == 1;
}

std::uint32_t PayloadReader::readU32() { return detail::loadLittleEndian<std::uint32_t> (take (4, "a 32-bit field").data()); }

// The conversion keeps the two's-complement bits, so 0xFFFFFFFF reads as -1.
std::int32_t PayloadReader::readI32() { return static_cast<std::int32_t> (readU32()); }

std::uint64_t PayloadReader::readU64() { return detail::loadLittleEndian<std::uint64_t> (take (8, "a 64-bit field").data()); }

std::span<const std::uint8_t> PayloadReader::takeLengthPrefixed()
{
    const auto length = readU32();
    // The length comes from the payload itself; if it is more than what remains, take throws
    // before anything is copied.
    return take (length, "a byte string");
}

std::string PayloadReader::readString()
{
    const auto bytes = takeLengthPrefixed();
    return { reinterpret_cast<const char*> (bytes.data()), bytes.size() };
}

std::vector<std::uint8_t> PayloadReader::readByteVector()
{
    const auto bytes = takeLengthPrefixed();
    return { bytes.begin(), bytes.end() };
}

void PayloadReader::expectEnd() const
{
    if (! remaining.empty())
        throw ProtocolError ("payload has trailing bytes");
}

} // namespace revura::browser
