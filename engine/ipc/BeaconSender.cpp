/*
 * Sends the discovery beacon through a multicast socket, re-encoding it only when the shared
 * properties hold a different pointer from the one last encoded.
 */
#include "BeaconSender.h"

#include "IPCMessages.h"

#include "plugin/logging/Logging.h"

namespace revura
{

BeaconSender::BeaconSender (std::uint32_t sourceIdIn, std::uint16_t portIn, std::string nameIn, SharedProperties& propertiesIn)
    : socket ({ beaconAddress, beaconPort }), sourceId (sourceIdIn), port (portIn), name (std::move (nameIn)), properties (propertiesIn)
{
}

void BeaconSender::send()
{
    const auto latest = properties.latest();
    const bool changed = latest != encodedProperties;
    if (changed)
    {
        beacon = ipc::encodeBeacon (sourceId, port, name, *latest);
        encodedProperties = latest;
    }

    // The check adds one byte and the group name's length to the beacon; because the warning
    // requires a fresh encoding, an oversized beacon is logged once per change.
    if (1 + std::char_traits<char>::length (beaconGroup) + beacon.size() > multicast::maxDatagramSize)
    {
        if (changed)
            logWarn ("IPC beacon of " + std::to_string (beacon.size()) + " bytes does not fit a datagram; receivers will not find this transmitter");
        return;
    }

    socket.send (beaconGroup, beacon);
}

} // namespace revura
