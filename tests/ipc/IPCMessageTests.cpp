/*
 * Checks the byte layouts of the three IPC message kinds: audio packets, identity messages and
 * beacons. Each test builds good messages with the encoders, alters single fields in place with
 * poke, and requires the decoders to accept good bytes and return an empty result for malformed
 * ones. The offsets poked show the layouts. An audio packet has channels at 8 and frames at 12 of
 * a 24-byte header, followed by planar float samples. An identity message has its kind at 4 and
 * its name length at 12. A beacon has source at 4, port at 8 and property length at 12 of a
 * 16-byte header.
 */
#include "engine/ipc/IPCMessages.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace revura::ipc;

namespace
{
using ByteVector = std::vector<std::uint8_t>;

template <typename T>
void poke (ByteVector& bytes, std::size_t offset, T value)
{
    // memcpy writes the value's bytes in host byte order, with no alignment needed at offset.
    std::memcpy (bytes.data() + offset, &value, sizeof (T));
}

ByteVector withSize (ByteVector bytes, std::size_t size)
{
    // The vector is taken by value, so the caller's copy stays whole. Shrinking cuts bytes off the
    // end.
    bytes.resize (size);
    return bytes;
}
} // namespace

TEST (IPCMessages, TagsTravelAsTheirCharactersReversed)
{
    const auto audio = makeAudioPacket (7, 1, 1);
    // The first four bytes of every message are its tag, compared here as text.
    EXPECT_EQ (std::string (audio.begin(), audio.begin() + 4), "UAVK");
    const auto hello = encodeIdentity ({ IdentityKind::hello, 7, "x" });
    EXPECT_EQ (std::string (hello.begin(), hello.begin() + 4), "TCVK");
    const auto beacon = encodeBeacon (7, 9, "x", nlohmann::json::object());
    EXPECT_EQ (std::string (beacon.begin(), beacon.begin() + 4), "BLVK");
}

TEST (IPCMessages, AudioPacketCarriesItsHeaderAndPlanarSamples)
{
    auto packet = makeAudioPacket (0xdeadbeef, 2, 3);
    // A 24-byte header plus 4 bytes per float for 2 channels × 3 frames makes 48 bytes.
    ASSERT_EQ (packet.size(), 24u + 4u * 2u * 3u);
    const float samples[] = { 1, 2, 3, 4, 5, 6 };
    // The samples are planar: channel 0 holds 1, 2, 3 and channel 1 holds 4, 5, 6, which is why
    // channel 1 reads 4 and 6 below.
    std::memcpy (packet.data() + 24, samples, sizeof (samples));
    // The send time is written into the header after the packet is built, and decodeAudioPacket
    // reads it back.
    stampSendTime (packet, 12.5);
    packet.push_back (0xff); // extra bytes are ignored

    const auto header = decodeAudioPacket (packet);
    ASSERT_TRUE (header);
    EXPECT_EQ (header->sourceId, 0xdeadbeefu);
    EXPECT_EQ (header->channels, 2u);
    EXPECT_EQ (header->frames, 3u);
    EXPECT_EQ (header->sendTime, 12.5);

    float channel[3] {};
    copyPacketChannel (packet, *header, 1, channel);
    EXPECT_EQ (channel[0], 4.0f);
    EXPECT_EQ (channel[2], 6.0f);
}

TEST (IPCMessages, MalformedAudioPacketsAreRefused)
{
    const auto good = makeAudioPacket (1, 2, 4);
    auto wrongTag = good;
    wrongTag[0] = 'X';
    auto noChannels = good;
    poke<std::uint32_t> (noChannels, 8, 0);
    auto noFrames = good;
    poke<std::uint32_t> (noFrames, 12, 0);
    // 4 x 2^30 x 4 wraps to 0 in 32 bits: the sample area must be measured without overflow.
    auto overflowing = good;
    poke<std::uint32_t> (overflowing, 8, 0x40000000u);
    // 4 x 2^31 x 2^31 wraps to 0 even in 64 bits: a bare header must not pass for a packet.
    auto wrapping = withSize (good, 24);
    poke<std::uint32_t> (wrapping, 8, 0x80000000u);
    poke<std::uint32_t> (wrapping, 12, 0x80000000u);
    // Each of these packets holds exactly the samples its header claims, yet one past either limit
    // is refused.
    auto tooManyChannels = makeAudioPacket (1, maxPacketChannels + 1, 1);
    auto tooManyFrames = makeAudioPacket (1, 1, maxPacketFrames + 1);

    const std::vector<std::pair<const char*, ByteVector>> cases {
        { "empty", {} },
        { "shorter than a header", withSize (good, 23) },
        { "wrong tag", wrongTag },
        { "no channels", noChannels },
        { "no frames", noFrames },
        { "one sample missing", withSize (good, good.size() - 1) },
        { "sample count overflowing 32 bits", overflowing },
        { "sample count wrapping 64 bits", wrapping },
        { "more channels than any transmitter sends", tooManyChannels },
        { "more frames than any transmitter sends", tooManyFrames },
    };
    // Each failure names its case.
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE (decodeAudioPacket (bytes)) << name;
}

TEST (IPCMessages, IdentityMessagesRoundTripAndShortNamesReadAsEmpty)
{
    const auto goodbye = decodeIdentity (encodeIdentity ({ IdentityKind::goodbye, 42, "Bass" }));
    ASSERT_TRUE (goodbye);
    EXPECT_EQ (goodbye->kind, IdentityKind::goodbye);
    EXPECT_EQ (goodbye->sourceId, 42u);
    EXPECT_EQ (goodbye->name, "Bass");

    auto longClaim = encodeIdentity ({ IdentityKind::hello, 42, "Bass" });
    // The name length at offset 12 claims far more bytes than the message holds. The decoder still
    // accepts the message and reads the name as empty rather than refusing it.
    poke<std::uint32_t> (longClaim, 12, 0xffffffffu);
    const auto hello = decodeIdentity (longClaim);
    ASSERT_TRUE (hello);
    EXPECT_EQ (hello->kind, IdentityKind::hello);
    EXPECT_EQ (hello->name, "");
}

TEST (IPCMessages, MalformedIdentityMessagesAreRefused)
{
    const auto good = encodeIdentity ({ IdentityKind::hello, 1, "" });
    auto wrongTag = good;
    // Changing only the last tag byte must be enough for a refusal.
    wrongTag[3] = 'X';
    auto kindZero = good;
    // Kind 0 and kind 3 are both refused, which checks the kind against a range on both sides.
    poke<std::int32_t> (kindZero, 4, 0);
    auto kindThree = good;
    poke<std::int32_t> (kindThree, 4, 3);

    // Fifteen bytes is one short of the 16-byte message that an empty name makes.
    for (const auto& bytes : { withSize (good, 15), wrongTag, kindZero, kindThree })
        EXPECT_FALSE (decodeIdentity (bytes));
}

TEST (IPCMessages, BeaconsCarryCompactPropertiesAndTheirName)
{
    const auto bytes = encodeBeacon (5, 4321, "Lead", nlohmann::json { { "bus", "drums" }, { "n", 2.0 } });
    // The property text starts after the 16-byte header and the 4 bytes of "Lead". It is compact,
    // with no spaces, and 2.0 keeps its decimal point.
    const std::string text (bytes.begin() + 16 + 4, bytes.end());
    EXPECT_EQ (text, R"({"bus":"drums","n":2.0})");

    const auto beacon = decodeBeacon (bytes);
    ASSERT_TRUE (beacon);
    EXPECT_EQ (beacon->sourceId, 5u);
    EXPECT_EQ (beacon->port, 4321);
    EXPECT_EQ (beacon->name, "Lead");
    EXPECT_EQ (beacon->properties["bus"], "drums");

    const auto empty = encodeBeacon (5, 4321, "", nlohmann::json::object());
    EXPECT_EQ (std::string (empty.begin() + 16, empty.end()), "{}");
    // An empty object adds the two bytes "{}", while null properties add nothing, leaving a bare
    // 16-byte header.
    EXPECT_EQ (encodeBeacon (5, 4321, "", nullptr).size(), 16u);
}

TEST (IPCMessages, BeaconsWithUnreadablePropertiesAreValidWithNull)
{
    // Empty text, broken JSON, two documents, an invalid UTF-8 byte and 300 levels of nesting must
    // each decode as a valid beacon whose properties are null.
    const auto tooDeep = "{\"bus\": " + std::string (300, '[') + std::string (300, ']') + "}";
    for (const std::string& text : { std::string (""), std::string ("{not json"), std::string ("{} {}"), std::string ("\"\xff\""), tooDeep })
    {
        // With an empty name and null properties, the bytes are a bare header. The length field is
        // patched to the text's size and the text appended, so the lengths agree and only the
        // content is bad.
        auto bytes = encodeBeacon (5, 4321, "", nullptr);
        poke<std::uint32_t> (bytes, 12, static_cast<std::uint32_t> (text.size()));
        bytes.insert (bytes.end(), text.begin(), text.end());
        const auto beacon = decodeBeacon (bytes);
        ASSERT_TRUE (beacon) << text;
        EXPECT_TRUE (beacon->properties.is_null()) << text;
    }
}

TEST (IPCMessages, MalformedBeaconsAreRefused)
{
    const auto good = encodeBeacon (5, 4321, "Lead", nlohmann::json::object());
    auto noSource = good;
    poke<std::uint32_t> (noSource, 4, 0);
    auto noPort = good;
    // The port is a 16-bit field at offset 8.
    poke<std::uint16_t> (noPort, 8, 0);
    auto wrongTag = good;
    wrongTag[1] = 'X';
    auto hugeProperties = good;
    poke<std::uint32_t> (hugeProperties, 12, 0xffffffffu);
    auto oneByteMore = good;
    // The property length must match the bytes left exactly: one byte fewer or one more is
    // refused.
    oneByteMore.push_back ('}');

    const std::vector<std::pair<const char*, ByteVector>> cases {
        { "shorter than a header", withSize (good, 15) },
        { "one byte short", withSize (good, good.size() - 1) },
        { "one byte more", oneByteMore },
        { "source 0", noSource },
        { "port 0", noPort },
        { "wrong tag", wrongTag },
        { "properties longer than the beacon", hugeProperties },
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE (decodeBeacon (bytes)) << name;
}

TEST (IPCMessages, NamesBeyondSixteenBitsMakeBeaconsReceiversRefuse)
{
    // A 70000-byte name is longer than the 65535 that 16 bits can hold. The encoder still produces
    // bytes, but the decoder refuses them.
    const auto bytes = encodeBeacon (5, 4321, std::string (70000, 'n'), nlohmann::json::object());
    EXPECT_FALSE (decodeBeacon (bytes));
}
