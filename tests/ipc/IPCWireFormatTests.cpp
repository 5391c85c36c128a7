// The three messages byte by byte as they travel: written out here by hand from the field
// table, so that an encoder and a decoder agreeing with each other cannot hide a field at the
// wrong offset or in the wrong order.
#include "engine/ipc/IPCMessages.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace revura::ipc;

namespace
{
using ByteVector = std::vector<std::uint8_t>;

// Tag "KVAU", sourceId 0x04030201, 2 channels, 1 frame, sendTime 1.5, samples 1.0 and -2.0.
const ByteVector audioPacket {
    0x55, 0x41, 0x56, 0x4b,                         //  0: "UAVK"
    0x01, 0x02, 0x03, 0x04,                         //  4: sourceId
    0x02, 0x00, 0x00, 0x00,                         //  8: channels
    0x01, 0x00, 0x00, 0x00,                         // 12: frames
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x3f, // 16: sendTime, float64 1.5
    0x00, 0x00, 0x80, 0x3f,                         // 24: channel 0, float32 1.0
    0x00, 0x00, 0x00, 0xc0,                         // 28: channel 1, float32 -2.0
};

// Tag "KVCT", goodbye, sourceId 0x0a0b0c0d, name "Bus".
const ByteVector goodbye {
    0x54, 0x43, 0x56, 0x4b, // 0: "TCVK"
    0x02, 0x00, 0x00, 0x00, // 4: kind 2
    0x0d, 0x0c, 0x0b, 0x0a, // 8: sourceId
    0x03, 0x00, 0x00, 0x00, // 12: name length
    'B', 'u', 's',          // 16: name
};

// Tag "KVLB", sourceId 0x11223344, port 0x1234, name "Ld", properties {"bus":"d"}.
const ByteVector beacon {
    0x42, 0x4c, 0x56, 0x4b,                           // 0: "BLVK"
    0x44, 0x33, 0x22, 0x11,                           // 4: sourceId
    0x34, 0x12,                                       // 8: port, 16 bits
    0x02, 0x00,                                       // 10: name length, 16 bits
    0x0b, 0x00, 0x00, 0x00,                           // 12: properties length, 32 bits
    'L', 'd',                                         // 16: name
    '{', '"', 'b', 'u', 's', '"', ':', '"', 'd', '"', '}', // 18: properties
};
} // namespace

TEST (IPCWireFormat, AudioPacketsAreWrittenAndReadAtTheirFieldOffsets)
{
    auto written = makeAudioPacket (0x04030201u, 2, 1);
    const float samples[] = { 1.0f, -2.0f };
    std::memcpy (written.data() + audioHeaderSize, samples, sizeof (samples));
    stampSendTime (written, 1.5);
    EXPECT_EQ (written, audioPacket);

    const auto header = decodeAudioPacket (audioPacket);
    ASSERT_TRUE (header);
    EXPECT_EQ (header->sourceId, 0x04030201u);
    EXPECT_EQ (header->channels, 2u);
    EXPECT_EQ (header->frames, 1u);
    EXPECT_EQ (header->sendTime, 1.5);
    float channel = 0.0f;
    copyPacketChannel (audioPacket, *header, 1, &channel);
    EXPECT_EQ (channel, -2.0f);
}

TEST (IPCWireFormat, IdentityMessagesAreWrittenAndReadAtTheirFieldOffsets)
{
    EXPECT_EQ (encodeIdentity ({ IdentityKind::goodbye, 0x0a0b0c0du, "Bus" }), goodbye);

    const auto decoded = decodeIdentity (goodbye);
    ASSERT_TRUE (decoded);
    EXPECT_EQ (decoded->kind, IdentityKind::goodbye);
    EXPECT_EQ (decoded->sourceId, 0x0a0b0c0du);
    EXPECT_EQ (decoded->name, "Bus");

    auto hello = goodbye;
    hello[4] = 0x01;
    EXPECT_EQ (decodeIdentity (hello)->kind, IdentityKind::hello);
}

TEST (IPCWireFormat, BeaconsCarryThePortBeforeTheNameLengthAndThenTheirTexts)
{
    EXPECT_EQ (encodeBeacon (0x11223344u, 0x1234, "Ld", nlohmann::json { { "bus", "d" } }), beacon);

    const auto decoded = decodeBeacon (beacon);
    ASSERT_TRUE (decoded);
    EXPECT_EQ (decoded->sourceId, 0x11223344u);
    EXPECT_EQ (decoded->port, 0x1234);
    EXPECT_EQ (decoded->name, "Ld");
    EXPECT_EQ (decoded->properties, (nlohmann::json { { "bus", "d" } }));
}

TEST (IPCWireFormat, ABeaconWithoutPropertiesEndsAfterItsName)
{
    const ByteVector bare {
        0x42, 0x4c, 0x56, 0x4b, 0x01, 0x00, 0x00, 0x00, // "BLVK", sourceId 1
        0x09, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, // port 9, name length 1, no properties
        'x',
    };
    EXPECT_EQ (encodeBeacon (1, 9, "x", nullptr), bare);
    const auto decoded = decodeBeacon (bare);
    ASSERT_TRUE (decoded);
    EXPECT_EQ (decoded->port, 9);
    EXPECT_EQ (decoded->name, "x");
    EXPECT_TRUE (decoded->properties.is_null());
}
