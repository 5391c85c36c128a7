#pragma once

#include "IPCMessages.h"
#include "IPCNodeSupport.h"
#include "LiveRingHandOver.h"
#include "RingBuffer.h"
#include "SharedProperties.h"

#include "engine/IPCStatusBroadcaster.h"

#include "elem/GraphNode.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zmq
{
class socket_t;
}

namespace revura
{

/** "revura::ipc_transmit": sends the audio of its inputs to other plug-in instances on this
    machine. The audio thread copies the inputs into a ring; a transmit thread publishes whole
    blocks as audio packets on a PUB socket bound to a loopback port of the system's choosing,
    announces that port to the discovery group once a second, greets subscribers with a hello
    and leaves with a goodbye. Its own outputs are silent.

    Properties: "channels" (default 2), "bufferSize" (ring capacity in blocks, default 8) and
    "name" restart the transmit thread; "properties" (an object) is advertised in the next
    beacon. Nothing is sent until one of the first three is set.

    Threads:
    - process: the audio thread; it reads an atomic flag, takes the live ring from the hand-over
      and writes it, never locking, allocating or dropping a reference to a ring.
    - construction, setProperty and destruction: the message thread; setProperty and the
      destructor stop and join the transmit thread (which stops its monitor thread).
    - the transmit thread and its monitor thread send on the PUB socket under one mutex and
      push status events into the engine's status ring.
*/
template <typename FloatType>
class IPCTransmitNode : public elem::GraphNode<FloatType>
{
public:
    IPCTransmitNode (elem::NodeId id, double sampleRate, int blockSize, IPCStatusBroadcaster* statusBroadcaster);
    ~IPCTransmitNode() override;

    int setProperty (const std::string& key, const elem::js::Value& value) override;
    void process (const elem::BlockContext<FloatType>& ctx) override;

    std::uint32_t getSourceId() const noexcept { return sourceId; }

    /** The bound TCP port while a transmit thread runs, else 0. */
    std::uint16_t getPort() const noexcept { return port.load(); }

private:
    using Ring = RingBuffer<FloatType>;

    void startThread();
    void stopThread();
    void transmitLoop (std::shared_ptr<Ring> ring, std::string threadName);
    void sendIdentity (zmq::socket_t& publisher, ipc::IdentityKind kind, const std::string& threadName);
    void broadcastStatus (std::int32_t subscribers, std::uint16_t boundPort);

    std::size_t channels = 2;
    std::size_t bufferSize = 8;
    const std::uint32_t sourceId;
    std::string name;
    SharedProperties advertisedProperties;
    std::atomic<std::uint16_t> port { 0 };
    std::mutex socketMutex;
    RingBufferPool<FloatType> ringPool;
    LiveRingHandOver<FloatType> ringHandOver;
    IPCStatusBroadcaster* statusBroadcaster;
    ipc::StatusSource statusSource;
    std::atomic<bool> running { false };
    std::thread thread;
};

} // namespace revura
