#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

/** The messages that cross between plug-in instances streaming audio to each other. Every
    field is little-endian; every message opens with a four-character tag read as a big-endian
    number and written little-endian, so "KVAU" travels as the bytes U, A, V, K. Decoders are
    strict: they never read past the bytes they are given and refuse what does not fit.
*/
namespace revura::ipc
{

constexpr std::uint32_t fourCharacterTag (const char (&text)[5]) noexcept
{
    return (std::uint32_t (std::uint8_t (text[0])) << 24) | (std::uint32_t (std::uint8_t (text[1])) << 16)
         | (std::uint32_t (std::uint8_t (text[2])) << 8) | std::uint32_t (std::uint8_t (text[3]));
}

inline constexpr std::uint32_t audioPacketTag = fourCharacterTag ("KVAU");
inline constexpr std::uint32_t identityTag = fourCharacterTag ("KVCT");
inline constexpr std::uint32_t beaconTag = fourCharacterTag ("KVLB");

inline constexpr std::size_t audioHeaderSize = 24;
inline constexpr std::size_t identityHeaderSize = 16;
inline constexpr std::size_t beaconHeaderSize = 16;

/** The most channels and frames an audio packet may claim: far above any block a transmitter
    sends, and low enough that 4 x channels x frames can never wrap. */
inline constexpr std::uint32_t maxPacketChannels = 64;
inline constexpr std::uint32_t maxPacketFrames = 65536;

using Bytes = std::span<const std::uint8_t>;

/** The first four bytes as a tag; nothing when fewer arrived. */
std::optional<std::uint32_t> readTag (Bytes message) noexcept;

//==============================================================================
/** The header of an audio packet; planar float samples follow it. */
struct AudioPacketHeader
{
    std::uint32_t sourceId = 0;
    std::uint32_t channels = 0;
    std::uint32_t frames = 0;
    double sendTime = 0.0;

    /** 24 + 4 x channels x frames; exact for counts within the packet limits. */
    std::uint64_t packetSize() const noexcept;
};

/** A packet buffer for `channels` x `frames` samples with its header written; the transmit
    thread fills the samples and the send time before every send. */
std::vector<std::uint8_t> makeAudioPacket (std::uint32_t sourceId, std::uint32_t channels, std::uint32_t frames);

/** Stamps the send time into a packet made by makeAudioPacket. */
void stampSendTime (std::vector<std::uint8_t>& packet, double seconds) noexcept;

/** The header of an audio packet that holds the tag, channels and frames from 1 up to their
    limits, and all of its samples (extra bytes are ignored); nothing otherwise. */
std::optional<AudioPacketHeader> decodeAudioPacket (Bytes message) noexcept;

/** Copies one channel's samples out of a packet that decodeAudioPacket accepted. Works on
    packets at any address: received bytes need not be aligned for floats. */
void copyPacketChannel (Bytes message, const AudioPacketHeader& header, std::uint32_t channel, float* destination) noexcept;

//==============================================================================
enum class IdentityKind : std::int32_t
{
    hello = 1,
    goodbye = 2
};

struct IdentityMessage
{
    IdentityKind kind = IdentityKind::hello;
    std::uint32_t sourceId = 0;
    std::string name;
};

std::vector<std::uint8_t> encodeIdentity (const IdentityMessage& message);

/** Nothing unless the message holds a whole header, the tag and a known kind. A name longer
    than the bytes present reads as empty. */
std::optional<IdentityMessage> decodeIdentity (Bytes message);

//==============================================================================
struct Beacon
{
    std::uint32_t sourceId = 0;
    std::uint16_t port = 0;
    std::string name;
    /** The advertised properties; null when the text was empty or not JSON. */
    nlohmann::json properties;
};

/** The advertised properties as the beacon carries them: compact JSON, or no text for null.
    Text that is not valid UTF-8 is written with the replacement character. */
std::string propertiesText (const nlohmann::json& properties);

/** The name length travels in 16 bits: a longer name is cut there, which receivers refuse. */
std::vector<std::uint8_t> encodeBeacon (std::uint32_t sourceId, std::uint16_t port, const std::string& name, const nlohmann::json& properties);

/** Nothing unless the beacon has the tag, a non-zero source and port, and exactly the length
    its header announces. */
std::optional<Beacon> decodeBeacon (Bytes message);

} // namespace revura::ipc
