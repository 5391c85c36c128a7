/*
 * Tests for SafeClientMap, which tracks audio clients by source id. Hellos add or rename clients
 * with a last-seen time, explicit goodbyes and stale times remove them, and audio packets go into
 * each client's ring. A separate audio-side view, audioClients, receives published copies of the
 * map. retryPublish delivers the newest copy when the earlier hand-over did not get through.
 */
#include "engine/ipc/IPCMessages.h"
#include "engine/ipc/SafeClientMap.h"

#include <gtest/gtest.h>

#include <cstring>

using revura::SafeClientMap;
using namespace revura::ipc;

namespace
{
// Each sample is 4 bytes after audioHeaderSize. For 2 channels × 4 frames, the 8 samples fill
// offsets header+0 to header+28.
std::vector<std::uint8_t> packet (std::uint32_t sourceId, std::uint32_t channels, std::uint32_t frames, float value)
{
    auto bytes = makeAudioPacket (sourceId, channels, frames);
    for (std::size_t i = 0; i < std::size_t (channels) * frames; ++i)
        std::memcpy (bytes.data() + audioHeaderSize + 4 * i, &value, 4);
    return bytes;
}

// Looks only at the audio-side view, and returns -1 if the client is absent there. Mixing with
// gain 1 into zeroed outputs reveals one sample, but it also consumes a frame from the ring.
float firstMixedSample (SafeClientMap<float>& map, std::uint32_t sourceId)
{
    const auto& clients = map.audioClients();
    const auto found = clients.find (sourceId);
    if (found == clients.end())
        return -1.0f;
    float out[2] {};
    float* outputs[] = { out, out + 1 };
    found->second.ring->mixClientAudio (outputs, 2, 1, 1.0f);
    return out[0];
}
} // namespace

TEST (SafeClientMap, HellosAddAndRenameClientsGoodbyesAndSilenceRemoveThem)
{
    SafeClientMap<float> map;
    // The return value reports a change: a new id or a new name gives true. Repeating the same
    // name gives false even with a newer time.
    EXPECT_TRUE (map.addOrUpdateClient (7, "Bass", 2, 64, 1000));
    EXPECT_FALSE (map.addOrUpdateClient (7, "Bass", 2, 64, 2000));
    EXPECT_TRUE (map.addOrUpdateClient (7, "Keys", 2, 64, 3000));
    EXPECT_EQ (map.snapshot()->at (7).name, "Keys");

    EXPECT_TRUE (map.addOrUpdateClient (8, "Pad", 2, 64, 3000));
    // A cut-off of 3000 keeps clients last heard at 3000, while 3001 removes client 7, which was
    // last heard at 3000.
    EXPECT_FALSE (map.removeStaleClients (3000));
    // Removal reports true only when the id was present, so a second goodbye gives false.
    EXPECT_TRUE (map.removeClient (8));
    EXPECT_FALSE (map.removeClient (8));

    EXPECT_TRUE (map.removeStaleClients (3001));
    EXPECT_TRUE (map.snapshot()->empty());
}

TEST (SafeClientMap, AudioReachesOnlyKnownClientsWithTheNodesChannelCount)
{
    SafeClientMap<float> map;
    map.addOrUpdateClient (7, "Bass", 2, 64, 0);

    // Each of these three packets is rejected: an unknown source, a channel count that differs
    // from the node's, and a packet one byte short. The ring stays empty.
    map.writeClientAudio (packet (9, 2, 4, 0.5f), 2);  // unknown sender
    map.writeClientAudio (packet (7, 1, 4, 0.5f), 2);  // other channel count
    auto truncated = packet (7, 2, 4, 0.5f);
    truncated.pop_back();
    map.writeClientAudio (truncated, 2);
    EXPECT_EQ (map.audioClients().at (7).ring->framesAvailable(), 0u);

    map.writeClientAudio (packet (7, 2, 4, 0.5f), 2);
    EXPECT_EQ (map.audioClients().at (7).ring->framesAvailable(), 4u);
    EXPECT_EQ (firstMixedSample (map, 7), 0.5f);
}

TEST (SafeClientMap, AClientsRingFollowsANewChannelCountAtItsNextHello)
{
    SafeClientMap<float> map;
    map.addOrUpdateClient (7, "Bass", 2, 64, 0);
    // A hello that changes only the channel count still counts as a change and rebuilds the ring
    // with that count.
    EXPECT_TRUE (map.addOrUpdateClient (7, "Bass", 1, 64, 1));
    EXPECT_EQ (map.snapshot()->at (7).ring->getNumChannels(), 1u);

    map.writeClientAudio (packet (7, 2, 4, 0.5f), 2); // the ring has one channel: not written
    EXPECT_EQ (map.snapshot()->at (7).ring->framesAvailable(), 0u);
}

TEST (SafeClientMap, InventedIdentitiesStopAtTheClientLimit)
{
    SafeClientMap<float> map;
    // Ten ids beyond maxClients are offered, and the map stops growing at exactly maxClients.
    for (std::uint32_t id = 1; id <= SafeClientMap<float>::maxClients + 10; ++id)
        map.addOrUpdateClient (id, "x", 1, 4, 0);
    EXPECT_EQ (map.snapshot()->size(), SafeClientMap<float>::maxClients);
}

TEST (SafeClientMap, TheAudioSideGetsTheNewestMapEvenAfterItsQueueFilledUp)
{
    SafeClientMap<float> map;
    // After 40 additions the audio side sees 32 clients, so the later published maps did not reach
    // it. retryPublish then hands over the newest map with all 40.
    for (std::uint32_t id = 1; id <= 40; ++id)
        map.addOrUpdateClient (id, "x", 1, 4, 0);

    EXPECT_EQ (map.audioClients().size(), 32u);
    map.retryPublish();
    EXPECT_EQ (map.audioClients().size(), 40u);
}
