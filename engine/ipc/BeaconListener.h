#pragma once

#include "IPCMessages.h"
#include "SharedProperties.h"

#include "revura/multicast/MulticastGroupSocket.h"

#include "elem/SingleWriterSingleReaderQueue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>

namespace revura
{

/** Hears the transmitters' discovery beacons for one run of a receive thread, keeps the
    transmitters that pass the node's filter and tells the receive thread which loopback
    endpoints to connect to or drop. A transmitter silent for 3 s is dropped.

    Beacons are untrusted: invalid ones are ignored, and at most maxTransmitters are followed
    at once, so a peer inventing identities cannot make the receiver open connections without
    end.

    Threads: constructed, destroyed and popCommand on the receive thread; the listener thread
    owns the group socket and the table of transmitters and reads the filter.
*/
class BeaconListener
{
public:
    static constexpr std::size_t commandCapacity = 32;
    static constexpr std::size_t maxTransmitters = 256;

    struct Command
    {
        enum class Operation
        {
            connect = 0,
            disconnect = 1
        };

        Operation operation = Operation::connect;
        std::uint32_t sourceId = 0;
        std::string endpoint;
    };

    /** Binds and joins the discovery group and starts the listener thread; throws
        multicast::MulticastError when the group socket cannot be set up. */
    BeaconListener (SharedProperties& filter, std::chrono::milliseconds receiveTimeout = std::chrono::milliseconds (100));

    /** Stops and joins the listener thread (within one receive timeout). */
    ~BeaconListener();

    BeaconListener (const BeaconListener&) = delete;
    BeaconListener& operator= (const BeaconListener&) = delete;

    bool popCommand (Command& command) { return commands.pop (command); }

private:
    struct Transmitter
    {
        std::string endpoint;
        std::uint16_t port = 0;
        nlohmann::json properties;
        std::int64_t lastSeen = 0;
    };

    void listenLoop();
    void onBeacon (const ipc::Beacon& beacon, std::int64_t now);
    void dropStaleTransmitters (std::int64_t now);
    bool queue (Command::Operation operation, std::uint32_t sourceId, const std::string& endpoint);
    bool endpointSharedWith (const std::string& endpoint, std::uint32_t sourceId) const;

    std::atomic<bool> running { true };
    multicast::MulticastReceiver socket;
    elem::SingleWriterSingleReaderQueue<Command> commands { commandCapacity };
    SharedProperties& filter;
    std::unordered_map<std::uint32_t, Transmitter> transmitters;
    std::thread thread;
};

} // namespace revura
