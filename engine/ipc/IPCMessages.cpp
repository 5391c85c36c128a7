/*
 * Encodes and decodes audio packets, hello and goodbye identities, and discovery beacons. Each
 * encoder sizes a byte vector for its fixed header, writes fields at fixed offsets with put and
 * appends any text. Each decoder checks length and tag, reads fields with get and validates counts
 * before using them. Both put and get copy through memcpy, so buffers need no alignment.
 */
#include "IPCMessages.h"

#include <revura/json/DepthLimitedJson.h>

#include <bit>
#include <cstring>

namespace revura::ipc
{
namespace
{
template <typename T>
void put (std::vector<std::uint8_t>& out, std::size_t offset, T value) noexcept
{
    // Bytes are copied in native order with no swapping, so a big-endian build must fail here
    // rather than write the wrong order.
    static_assert (std::endian::native == std::endian::little, "the wire is little-endian, as is every target we build");
    std::memcpy (out.data() + offset, &value, sizeof (T));
}

template <typename T>
T get (Bytes in, std::size_t offset) noexcept
{
    // No bounds check happens here: each decoder first confirms the header size, so every offset
    // it reads lies inside the span.
    T value {};
    std::memcpy (&value, in.data() + offset, sizeof (T));
    return value;
}

void appendText (std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert (out.end(), text.begin(), text.end());
}
} // namespace

std::optional<std::uint32_t> readTag (Bytes message) noexcept
{
    if (message.size() < 4)
        return std::nullopt;
    return get<std::uint32_t> (message, 0);
}

//==============================================================================
std::uint64_t AudioPacketHeader::packetSize() const noexcept
{
    // 4ull widens the product to 64 bits; at the limits, 24 + 4 × 64 × 65536 = 16777240 bytes.
    return audioHeaderSize + 4ull * channels * frames;
}

std::vector<std::uint8_t> makeAudioPacket (std::uint32_t sourceId, std::uint32_t channels, std::uint32_t frames)
{
    std::vector<std::uint8_t> packet (AudioPacketHeader { sourceId, channels, frames }.packetSize());
    put (packet, 0, audioPacketTag);
    put (packet, 4, sourceId);
    put (packet, 8, channels);
    put (packet, 12, frames);
    return packet;
}

void stampSendTime (std::vector<std::uint8_t>& packet, double seconds) noexcept
{
    // The double sits at bytes 16 to 23, after the four 32-bit fields, closing the 24-byte header.
    put (packet, 16, seconds);
}

std::optional<AudioPacketHeader> decodeAudioPacket (Bytes message) noexcept
{
    if (message.size() < audioHeaderSize || get<std::uint32_t> (message, 0) != audioPacketTag)
        return std::nullopt;

    AudioPacketHeader header;
    header.sourceId = get<std::uint32_t> (message, 4);
    header.channels = get<std::uint32_t> (message, 8);
    header.frames = get<std::uint32_t> (message, 12);
    header.sendTime = get<double> (message, 16);

    // Counts are bounded before packetSize is compared, so the product cannot wrap; bytes beyond
    // that size are accepted.
    if (header.channels == 0 || header.channels > maxPacketChannels || header.frames == 0 || header.frames > maxPacketFrames
        || message.size() < header.packetSize())
        return std::nullopt;
    return header;
}

void copyPacketChannel (Bytes message, const AudioPacketHeader& header, std::uint32_t channel, float* destination) noexcept
{
    // Samples are planar: for 2 channels of 128 frames, channel 1 starts at 24 + 512 = 536. The
    // caller keeps channel below header.channels.
    const auto offset = audioHeaderSize + std::size_t (4) * channel * header.frames;
    std::memcpy (destination, message.data() + offset, std::size_t (4) * header.frames);
}

//==============================================================================
std::vector<std::uint8_t> encodeIdentity (const IdentityMessage& message)
{
    std::vector<std::uint8_t> out (identityHeaderSize);
    put (out, 0, identityTag);
    put (out, 4, static_cast<std::int32_t> (message.kind));
    put (out, 8, message.sourceId);
    put (out, 12, static_cast<std::uint32_t> (message.name.size()));
    appendText (out, message.name);
    return out;
}

std::optional<IdentityMessage> decodeIdentity (Bytes message)
{
    if (message.size() < identityHeaderSize || get<std::uint32_t> (message, 0) != identityTag)
        return std::nullopt;

    const auto kind = get<std::int32_t> (message, 4);
    if (kind != static_cast<std::int32_t> (IdentityKind::hello) && kind != static_cast<std::int32_t> (IdentityKind::goodbye))
        return std::nullopt;

    IdentityMessage result;
    result.kind = static_cast<IdentityKind> (kind);
    result.sourceId = get<std::uint32_t> (message, 8);

    const std::uint64_t nameLength = get<std::uint32_t> (message, 12);
    // A zero length, or one beyond the bytes present, leaves the name empty instead of refusing
    // the message.
    if (nameLength != 0 && message.size() >= identityHeaderSize + nameLength)
        result.name.assign (reinterpret_cast<const char*> (message.data()) + identityHeaderSize, nameLength);
    return result;
}

//==============================================================================
std::string propertiesText (const nlohmann::json& properties)
{
    if (properties.is_null())
        return {};
    // Indent -1 gives compact text; the replace handler substitutes invalid UTF-8 where the
    // default handler would throw.
    return properties.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::uint8_t> encodeBeacon (std::uint32_t sourceId, std::uint16_t port, const std::string& name, const nlohmann::json& properties)
{
    const auto text = propertiesText (properties);

    std::vector<std::uint8_t> out (beaconHeaderSize);
    out.reserve (beaconHeaderSize + name.size() + text.size());
    put (out, 0, beaconTag);
    put (out, 4, sourceId);
    put (out, 8, port);
    // A name over 65535 bytes makes this length disagree with the appended bytes, so the
    // exact-size check in decodeBeacon refuses it.
    put (out, 10, static_cast<std::uint16_t> (name.size()));
    put (out, 12, static_cast<std::uint32_t> (text.size()));
    appendText (out, name);
    appendText (out, text);
    return out;
}

std::optional<Beacon> decodeBeacon (Bytes message)
{
    if (message.size() < beaconHeaderSize || get<std::uint32_t> (message, 0) != beaconTag)
        return std::nullopt;

    Beacon beacon;
    beacon.sourceId = get<std::uint32_t> (message, 4);
    beacon.port = get<std::uint16_t> (message, 8);
    const std::uint64_t nameLength = get<std::uint16_t> (message, 10);
    const std::uint64_t textLength = get<std::uint32_t> (message, 12);

    // Lengths are widened to 64 bits so their sum cannot wrap, and the size must match exactly, so
    // trailing bytes are refused too.
    if (beacon.sourceId == 0 || beacon.port == 0 || message.size() != beaconHeaderSize + nameLength + textLength)
        return std::nullopt;

    const auto* chars = reinterpret_cast<const char*> (message.data()) + beaconHeaderSize;
    beacon.name.assign (chars, nameLength);
    // A peer's text: nested too deeply, it is unreadable like any other bad text.
    beacon.properties = json::parseDepthLimited ({ chars + nameLength, static_cast<std::size_t> (textLength) });
    // Bad or over-deep text leaves a discarded value, replaced by null so the beacon still decodes
    // without properties.
    if (beacon.properties.is_discarded())
        beacon.properties = nullptr;
    return beacon;
}

} // namespace revura::ipc
