// What another process on this machine may send a receive node: audio packets and identity
// messages on the SUB socket, discovery beacons on the multicast group. Every decoder sees every
// input; what one accepts is read to its end, as the receive thread does.
#include "engine/ipc/IPCMessages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace revura::ipc;
    const Bytes message (data, size);

    if (const auto header = decodeAudioPacket (message))
    {
        std::vector<float> channel (header->frames);
        for (std::uint32_t c = 0; c < header->channels; ++c)
            copyPacketChannel (message, *header, c, channel.data());
    }

    if (const auto identity = decodeIdentity (message))
        (void) encodeIdentity (*identity);

    if (const auto beacon = decodeBeacon (message))
        (void) encodeBeacon (beacon->sourceId, beacon->port, beacon->name, beacon->properties);
    return 0;
}
