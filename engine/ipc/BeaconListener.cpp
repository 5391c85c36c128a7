/*
 * Runs a thread that listens for discovery beacons on a multicast group and keeps a table of
 * transmitters keyed by source id. Each beacon is filtered, then the transmitter is added, moved
 * to a new port, refreshed or removed, and every loop turn also drops silent ones. Changes become
 * connect and disconnect commands in a single-writer ring that the receive thread pops. A loopback
 * endpoint shared by several source ids is connected only for the first of them and disconnected
 * only when no other uses it.
 */
#include "BeaconListener.h"

#include "BeaconSender.h"
#include "IPCNodeSupport.h"

#include <vector>

namespace revura
{
BeaconListener::BeaconListener (SharedProperties& filterIn, std::chrono::milliseconds receiveTimeout)
    : socket ({ beaconAddress, beaconPort }), filter (filterIn)
{
    socket.join (beaconGroup);
    // The receive timeout bounds each wait, so the loop rechecks running and the destructor's join
    // returns within one timeout.
    socket.setReceiveTimeout (receiveTimeout);
    thread = std::thread ([this] { listenLoop(); });
}

BeaconListener::~BeaconListener()
{
    // The loop sees this only after its current receive returns or times out.
    running.store (false);
    thread.join();
}

void BeaconListener::listenLoop()
{
    // An exception ends the listener thread after it is reported; no further commands are queued
    // then.
    try
    {
        std::vector<std::uint8_t> datagram;
        while (running.load())
        {
            // Datagrams that do not decode as a beacon are ignored.
            if (socket.receive (datagram))
                if (const auto beacon = ipc::decodeBeacon (datagram))
                    onBeacon (*beacon, ipc::steadyNanoseconds());

            // Every turn, so that a stream of invalid datagrams cannot keep stale transmitters.
            dropStaleTransmitters (ipc::steadyNanoseconds());
        }
    }
    catch (const std::exception& error)
    {
        ipc::reportThreadExit ("IPC beacon listener error, ", error);
    }
}

void BeaconListener::onBeacon (const ipc::Beacon& beacon, std::int64_t now)
{
    // The endpoint depends only on the port, so transmitters announcing the same port share one
    // endpoint.
    const auto endpoint = "tcp://127.0.0.1:" + std::to_string (beacon.port);
    const bool accepted = filter.accepts (beacon.properties);
    const auto known = transmitters.find (beacon.sourceId);

    if (known == transmitters.end())
    {
        // A rejected beacon, or any new one when 256 transmitters are already followed, leaves no
        // entry.
        if (! accepted || transmitters.size() >= maxTransmitters)
            return;
        // Only a transmitter whose connection is on its way is remembered: when the queue is
        // full, its next beacon tries again.
        if (endpointSharedWith (endpoint, beacon.sourceId) || queue (Command::Operation::connect, beacon.sourceId, endpoint))
            transmitters.emplace (beacon.sourceId, Transmitter { endpoint, beacon.port, beacon.properties, now });
        return;
    }

    auto& transmitter = known->second;
    // A known transmitter the filter now rejects is disconnected, unless another source id uses
    // its endpoint, and then forgotten.
    if (! accepted)
    {
        if (! endpointSharedWith (transmitter.endpoint, beacon.sourceId))
            queue (Command::Operation::disconnect, beacon.sourceId, transmitter.endpoint);
        transmitters.erase (known);
        return;
    }

    // On a port change the old endpoint is dropped and the new one connected; if that connect
    // cannot be queued, the entry goes, so a later beacon retries as a new transmitter.
    if (transmitter.port != beacon.port)
    {
        if (! endpointSharedWith (transmitter.endpoint, beacon.sourceId))
            queue (Command::Operation::disconnect, beacon.sourceId, transmitter.endpoint);
        if (! endpointSharedWith (endpoint, beacon.sourceId) && ! queue (Command::Operation::connect, beacon.sourceId, endpoint))
        {
            transmitters.erase (known);
            return;
        }
        transmitter.endpoint = endpoint;
        transmitter.port = beacon.port;
    }
    transmitter.properties = beacon.properties;
    transmitter.lastSeen = now;
}

void BeaconListener::dropStaleTransmitters (std::int64_t now)
{
    const auto cutoff = now - ipc::silenceLimitNanoseconds;
    // Stale ids are collected first, so the map is not changed while it is being iterated.
    std::vector<std::uint32_t> stale;
    for (const auto& [sourceId, transmitter] : transmitters)
        if (transmitter.lastSeen < cutoff)
            stale.push_back (sourceId);

    for (const auto sourceId : stale)
    {
        if (! endpointSharedWith (transmitters[sourceId].endpoint, sourceId))
            queue (Command::Operation::disconnect, sourceId, transmitters[sourceId].endpoint);
    }
    for (const auto sourceId : stale)
        transmitters.erase (sourceId);
}

bool BeaconListener::queue (Command::Operation operation, std::uint32_t sourceId, const std::string& endpoint)
{
    // False when the 32-command ring is full.
    return commands.push (Command { operation, sourceId, endpoint });
}

bool BeaconListener::endpointSharedWith (const std::string& endpoint, std::uint32_t sourceId) const
{
    // A linear scan over at most 256 transmitters, skipping the source id itself.
    for (const auto& [otherId, other] : transmitters)
        if (otherId != sourceId && other.endpoint == endpoint)
            return true;
    return false;
}

} // namespace revura
