/*
 * Checks that multicast works on this machine by sending a packet to the probe group and waiting
 * for the same packet to come back. runProbe records in a shared stage number the step it is about
 * to take. probeNetworkStatus turns any multicast exception into that stage, and any other
 * exception into code 7. ipcNetworkStatusProbe runs the probe as a background job and replies the
 * code and detail to the page.
 */
#include "NetworkStatusProbe.h"

#include "engine/ipc/IPCMessages.h"
#include "plugin/IntegrationAudioProcessor.h"

#include "revura/multicast/MulticastGroupSocket.h"

#include <array>
#include <chrono>
#include <cstring>
#include <random>

namespace revura::bindings
{
namespace
{
constexpr auto probeGroup = "revura-status";
constexpr std::uint32_t probeTag = ipc::fourCharacterTag ("KVNP"); // travels as P, N, V, K
constexpr auto probeTimeout = std::chrono::milliseconds (2000);
constexpr auto stopCheckInterval = std::chrono::milliseconds (50);
const multicast::GroupEndpoint probeEndpoint { "239.255.77.88", 9988 };

std::array<std::uint8_t, 8> makeProbePacket (std::uint32_t nonce)
{
    std::array<std::uint8_t, 8> packet {};
    // Both words are packed least significant byte first. For example, nonce 0x01020304 fills
    // bytes 4 to 7 with 04 03 02 01.
    for (std::size_t i = 0; i < 4; ++i)
    {
        packet[i] = static_cast<std::uint8_t> (probeTag >> (8 * i));
        packet[4 + i] = static_cast<std::uint8_t> (nonce >> (8 * i));
    }
    return packet;
}

// stage is written through the reference before each step, so when a multicast call throws, the
// caller reports the step that was under way.
NetworkStatusProbeResult runProbe (std::int32_t& stage, const std::stop_token& stop)
{
    std::random_device device;
    std::mt19937 generator (device());
    const auto packet = makeProbePacket (static_cast<std::uint32_t> (generator()));

    stage = 3;
    multicast::MulticastReceiver dish (probeEndpoint);
    stage = 4;
    dish.join (probeGroup);
    stage = 5;
    multicast::MulticastSender radio (probeEndpoint);
    stage = 6;
    // A failed send returns code 6 directly rather than through an exception.
    if (! radio.send (probeGroup, packet))
        return { 6, "radio.send returned 0" };

    // Other probes share the group; only this probe's own packet counts.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> body;
    for (;;)
    {
        // The time left is measured against the probe's start on every pass, so repeated short
        // waits still end within the two-second timeout.
        const auto remaining = probeTimeout - std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
        if (remaining.count() <= 0 || stop.stop_requested())
            return { 1, "Test packet was not received within the timeout." };

        // Waits in short slices, so that a processor going away need not wait for the timeout.
        dish.setReceiveTimeout (std::min (remaining, stopCheckInterval));
        // Packets from other probes in the group are skipped: only a body of the same length with
        // identical bytes, including this probe's random nonce, ends the wait with code 0.
        if (dish.receive (body) && body.size() == packet.size() && std::memcmp (body.data(), packet.data(), packet.size()) == 0)
            return { 0, {} };
    }
}
} // namespace

NetworkStatusProbeResult probeNetworkStatus (const std::stop_token& stop)
{
    // Stage 2 covers setting up the random generator and the packet, before runProbe moves to
    // stage 3.
    std::int32_t stage = 2;
    try
    {
        return runProbe (stage, stop);
    }
    catch (const multicast::MulticastError& error)
    {
        // A multicast failure carries the stage reached, while any other exception is always
        // reported as code 7.
        return { stage, error.what() };
    }
    catch (const std::exception& error)
    {
        return { 7, error.what() };
    }
}

void ipcNetworkStatusProbe (const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    // The job receives a stop token, so the probe's wait stops in short slices when the job is
    // stopped, and it then replies code 1.
    processor.runInBackground ([callback = processor.makeSafeWebViewCallback (reply)] (const std::stop_token& stop) {
        const auto result = probeNetworkStatus (stop);
        callback.reply ({ { "value", result.code }, { "detail", result.detail } });
    });
}

} // namespace revura::bindings
