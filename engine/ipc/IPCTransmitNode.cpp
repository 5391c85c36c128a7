/*
 * Streams the node's input to receivers. process writes blocks into a ring shared with a transmit
 * thread, which binds a PUB socket on a free loopback port, cuts the ring into fixed-size audio
 * packets and sends them without blocking. The thread also sends a beacon, a hello and a status
 * event once a second, a hello on each completed subscriber handshake, and a goodbye as it stops.
 * socketMutex guards every send on the publisher, including those from monitor callbacks, and
 * setProperty restarts the thread when channels, buffer size or name change.
 */
#include "IPCTransmitNode.h"

#include "BeaconSender.h"
#include "ZMQConnectionMonitor.h"

#include "elem/ValueToJson.h"

#include <zmq.hpp>

#include <charconv>
#include <chrono>
#include <random>

namespace revura
{
namespace
{
std::uint32_t drawSourceId()
{
    std::mt19937 generator { std::random_device {}() };
    // The range starts at 1, so a source id is never 0, which decodeBeacon would refuse.
    return std::uniform_int_distribution<std::uint32_t> { 1, 0xffffffffu } (generator);
}

/** The port of a bound endpoint such as "tcp://127.0.0.1:41234"; 0 when it has none. */
std::uint16_t portOfEndpoint (const std::string& endpoint)
{
    const auto colon = endpoint.rfind (':');
    if (colon == std::string::npos)
        return 0;

    unsigned value = 0;
    const auto* begin = endpoint.data() + colon + 1;
    const auto* end = endpoint.data() + endpoint.size();
    const auto [stop, error] = std::from_chars (begin, end, value);
    // The port must be the whole text after the last colon and fit 16 bits; empty, partial or
    // larger numbers give 0.
    if (begin == end || error != std::errc() || stop != end || value > 0xffff)
        return 0;
    return static_cast<std::uint16_t> (value);
}

double steadySeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** Sends without blocking; a send that would block loses the message, as a PUB socket does. */
void sendWithoutBlocking (zmq::socket_t& socket, const std::vector<std::uint8_t>& bytes)
{
    (void) socket.send (zmq::buffer (bytes), zmq::send_flags::dontwait);
}
} // namespace

template <typename FloatType>
IPCTransmitNode<FloatType>::IPCTransmitNode (elem::NodeId id, double sampleRate, int blockSize, IPCStatusBroadcaster* broadcaster)
    : elem::GraphNode<FloatType> (id, sampleRate, blockSize), sourceId (drawSourceId()), statusBroadcaster (broadcaster)
{
}

template <typename FloatType>
IPCTransmitNode<FloatType>::~IPCTransmitNode()
{
    stopThread();
}

template <typename FloatType>
int IPCTransmitNode<FloatType>::setProperty (const std::string& key, const elem::js::Value& value)
{
    if (key == "channels" || key == "bufferSize")
    {
        std::size_t count = 0;
        if (const auto code = ipc::readCount (value, key == "channels" ? ipc::maxChannels : ipc::maxBufferBlocks, count); code != elem::ReturnCode::Ok)
            return code;
        // The thread is joined before the count changes; startThread then sizes a fresh ring, or
        // stays stopped for zero channels.
        stopThread();
        (key == "channels" ? channels : bufferSize) = count;
        startThread();
    }
    else if (key == "name")
    {
        if (! value.isString())
            return elem::ReturnCode::InvalidPropertyType;
        // A new name restarts the thread because the thread copies the name for its beacons and
        // identity messages when it starts.
        stopThread();
        name = value.getString();
        statusSource.set (value);
        startThread();
    }
    else if (key == "properties")
    {
        if (! value.isObject())
            return elem::ReturnCode::InvalidPropertyType;
        // No restart is needed here: BeaconSender compares the latest pointer on each send and
        // re-encodes when it differs.
        advertisedProperties.publish (elemValueToJson (value));
    }

    return elem::GraphNode<FloatType>::setProperty (key, value);
}

template <typename FloatType>
void IPCTransmitNode<FloatType>::process (const elem::BlockContext<FloatType>& ctx)
{
    // The outputs always stay silent; the input goes only into the ring.
    for (std::size_t c = 0; c < ctx.numOutputChannels; ++c)
        std::fill_n (ctx.outputData[c], ctx.numSamples, FloatType (0));

    if (ctx.numInputChannels == 0 || ! running.load (std::memory_order_acquire))
        return;

    if (auto* ring = ringHandOver.ringToWrite())
        ring->write (ctx.inputData, ctx.numInputChannels, ctx.numSamples);
}

template <typename FloatType>
void IPCTransmitNode<FloatType>::startThread()
{
    const auto blockSize = static_cast<std::size_t> (std::max (this->getBlockSize(), 0));
    if (channels == 0 || blockSize == 0 || blockSize > ipc::maxPacketFrames) // receivers would refuse such packets
        return;

    ringHandOver.releaseUnused();
    // The ring holds bufferSize blocks of blockSize frames, for example 8 × 512 = 4096, and is
    // shared between the hand-over and the thread.
    auto ring = acquireRingBuffer (ringPool, channels, blockSize * bufferSize);
    ringHandOver.offer (ring);
    running.store (true, std::memory_order_release);
    thread = std::thread ([this, ring = std::move (ring), threadName = name]() mutable { transmitLoop (std::move (ring), std::move (threadName)); });
}

template <typename FloatType>
void IPCTransmitNode<FloatType>::stopThread()
{
    running.store (false, std::memory_order_release);
    if (thread.joinable())
        thread.join();
}

template <typename FloatType>
void IPCTransmitNode<FloatType>::transmitLoop (std::shared_ptr<Ring> ring, std::string threadName)
{
    // Declared before the try, so it outlives the monitor whose callbacks reference it.
    std::atomic<std::int32_t> subscribers { 0 };

    try
    {
        zmq::context_t context (1, 1023);
        zmq::socket_t publisher (context, zmq::socket_type::pub);
        publisher.set (zmq::sockopt::linger, 0);

        ZMQConnectionMonitor::MonitorConfig config;
        config.endpoint = "inproc://monitor";
        config.onDisconnected = [this, &subscribers] (const zmq_event_t&, const char*) {
            // Pre-decrement passes the count after this disconnect; broadcastStatus clamps a
            // negative value to 0.
            broadcastStatus (--subscribers, port.load());
        };
        config.onHandshakeSucceeded = [this, &subscribers, &publisher, &threadName] (const zmq_event_t&, const char*) {
            const auto count = ++subscribers;
            // A new subscriber gets a hello at once instead of waiting up to a second for the
            // periodic one.
            sendIdentity (publisher, ipc::IdentityKind::hello, threadName);
            broadcastStatus (count, port.load());
        };
        // Declared after the sockets, so that on every way out it stops before they close.
        auto monitor = std::make_unique<ZMQConnectionMonitor> (publisher, std::move (config));

        // Port 0 lets the system pick a free port; it is read back from the last endpoint for
        // beacons and status.
        publisher.bind ("tcp://127.0.0.1:0");
        const auto boundPort = portOfEndpoint (publisher.get (zmq::sockopt::last_endpoint, 1024));
        port.store (boundPort);

        const auto blockSize = static_cast<std::uint32_t> (this->getBlockSize());
        const auto numChannels = static_cast<std::uint32_t> (ring->getNumChannels());
        auto packet = ipc::makeAudioPacket (sourceId, numChannels, blockSize);
        std::vector<FloatType*> channelAreas (numChannels);
        // Channel pointers aim into the packet itself, so ring->read writes samples in place; with
        // 256 frames, channel 1 starts at 24 + 1024 = 1048.
        for (std::uint32_t c = 0; c < numChannels; ++c)
            channelAreas[c] = reinterpret_cast<FloatType*> (packet.data() + ipc::audioHeaderSize + sizeof (float) * c * blockSize);

        BeaconSender beacons (sourceId, boundPort, threadName, advertisedProperties);
        auto lastAnnouncement = std::chrono::steady_clock::now();
        // A first beacon goes out right after binding, not a second later.
        beacons.send();

        while (running.load (std::memory_order_acquire))
        {
            // Packets always carry exactly blockSize frames: short of a full block, the thread
            // sleeps 100 µs and checks again.
            if (ring->framesAvailable() < blockSize)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            else
            {
                ring->read (channelAreas.data(), blockSize);
                ipc::stampSendTime (packet, steadySeconds());
                const std::lock_guard lock (socketMutex);
                sendWithoutBlocking (publisher, packet);
            }

            // Receivers forget a transmitter after three silent seconds, so the beacon and hello
            // repeat every second.
            if (std::chrono::steady_clock::now() - lastAnnouncement >= std::chrono::seconds (1))
            {
                beacons.send();
                sendIdentity (publisher, ipc::IdentityKind::hello, threadName);
                broadcastStatus (subscribers.load(), boundPort);
                lastAnnouncement = std::chrono::steady_clock::now();
            }
        }

        // Stopping the monitor first keeps its callbacks off the socket while the goodbye is sent.
        monitor.reset();
        // A short linger gives the goodbye its chance to leave before the socket closes.
        publisher.set (zmq::sockopt::linger, 100);
        sendIdentity (publisher, ipc::IdentityKind::goodbye, threadName);
    }
    catch (const std::exception& error)
    {
        ipc::reportThreadExit ("IPC error, client node ", error);
    }

    // Runs after a normal exit and after an error alike, leaving the last status at zero
    // subscribers.
    broadcastStatus (0, port.load());
    port.store (0);
}

template <typename FloatType>
void IPCTransmitNode<FloatType>::sendIdentity (zmq::socket_t& publisher, ipc::IdentityKind kind, const std::string& threadName)
{
    // Encoding happens outside the lock; only the send is serialised.
    const auto message = ipc::encodeIdentity ({ kind, sourceId, threadName });
    const std::lock_guard lock (socketMutex);
    sendWithoutBlocking (publisher, message);
}

template <typename FloatType>
void IPCTransmitNode<FloatType>::broadcastStatus (std::int32_t subscribers, std::uint16_t boundPort)
{
    if (statusBroadcaster == nullptr)
        return;

    statusBroadcaster->push ("ipc:tx:status", elem::js::Object { { "subscribers", std::max (subscribers, 0) },
                                                                 { "source", statusSource.get() },
                                                                 { "port", static_cast<int> (boundPort) } });
}

template class IPCTransmitNode<float>;

} // namespace revura
