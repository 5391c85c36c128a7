#pragma once

#include "IPCNodeSupport.h"
#include "SafeClientMap.h"
#include "SharedProperties.h"

#include "engine/IPCStatusBroadcaster.h"

#include "elem/GraphNode.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace revura
{

/** "revura::ipc_receive": plays what transmit nodes of other plug-in instances send. A receive
    thread follows the transmitters its beacon listener finds (filtered by "properties"), takes
    their hellos, goodbyes and audio packets from a SUB socket and keeps one ring per
    transmitter; the audio thread mixes every ring into the outputs.

    Properties: "channels" (default 0: nothing runs) and "bufferSize" (each client's ring in
    blocks, default 8) restart the receive thread; "properties" is the beacon filter
    {"require": {...}, "prohibit": {...}}; "name" names the node in its status events.

    Threads:
    - process: the audio thread; it drains a queue of client maps and adds samples, never
      locking, allocating or freeing.
    - construction, setProperty and destruction: the message thread; setProperty and the
      destructor stop and join the receive thread (which stops its listener thread).
    - the receive thread owns the SUB socket and the client map and pushes status events.
*/
template <typename FloatType>
class IPCReceiveNode : public elem::GraphNode<FloatType>
{
public:
    /** Messages above this size end the sender's connection instead of being taken in. */
    static constexpr std::int64_t maxMessageSize = 16 * 1024 * 1024;

    IPCReceiveNode (elem::NodeId id, double sampleRate, int blockSize, IPCStatusBroadcaster* statusBroadcaster);
    ~IPCReceiveNode() override;

    int setProperty (const std::string& key, const elem::js::Value& value) override;
    void process (const elem::BlockContext<FloatType>& ctx) override;
    std::size_t outputCount (std::size_t) const override { return std::max<std::size_t> (channels, 1); }

private:
    void startThread();
    void stopThread();
    void receiveLoop();
    void broadcastStatus();

    std::size_t channels = 0;
    std::size_t bufferSize = 8;
    SharedProperties filter;
    SafeClientMap<FloatType> clientMap;
    IPCStatusBroadcaster* statusBroadcaster;
    ipc::StatusSource statusSource;
    std::atomic<bool> running { false };
    std::thread thread;
};

} // namespace revura
