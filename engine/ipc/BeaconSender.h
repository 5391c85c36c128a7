#pragma once

#include "SharedProperties.h"

#include "revura/multicast/MulticastGroupSocket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace revura
{

/** The discovery group every transmitter announces itself to. */
inline constexpr const char* beaconAddress = "239.255.77.88";
inline constexpr std::uint16_t beaconPort = 9988;
inline constexpr const char* beaconGroup = "revura";

/** Announces one run of a transmit thread to the discovery group: its identity, its port and
    the properties it advertises, re-encoded only when the page changed them.

    Threads: the transmit thread only (it reads the properties' latest value).
*/
class BeaconSender
{
public:
    /** Throws multicast::MulticastError when the group socket cannot be set up. */
    BeaconSender (std::uint32_t sourceId, std::uint16_t port, std::string name, SharedProperties& properties);

    /** Sends one beacon without blocking. A beacon that would block is lost; one too large for
        a datagram (very long names or properties) is not sent and is logged once. Throws on any
        other failure of the socket. */
    void send();

private:
    multicast::MulticastSender socket;
    std::uint32_t sourceId;
    std::uint16_t port;
    std::string name;
    SharedProperties& properties;
    SharedProperties::Pointer encodedProperties;
    std::vector<std::uint8_t> beacon;
};

} // namespace revura
