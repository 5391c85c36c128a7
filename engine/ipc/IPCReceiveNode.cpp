/*
 * Runs a receive thread that connects and disconnects one SUB socket as its BeaconListener queues
 * commands. The thread feeds hellos, goodbyes and audio packets into a client map whose rings the
 * audio thread mixes into the outputs. setProperty joins and restarts that thread when a count
 * changes, while the filter and status name are shared objects read as it runs. Status events go
 * out on client changes and once a second.
 */
#include "IPCReceiveNode.h"

#include "BeaconListener.h"

#include "elem/ValueToJson.h"

#include <zmq.hpp>

#include <cerrno>

namespace revura
{
namespace
{
// One second in steady-clock nanoseconds, the gap between periodic status events.
constexpr std::int64_t statusInterval = 1'000'000'000;

void apply (zmq::socket_t& subscriber, const BeaconListener::Command& command)
{
    try
    {
        if (command.operation == BeaconListener::Command::Operation::connect)
            subscriber.connect (command.endpoint);
        else
            subscriber.disconnect (command.endpoint);
    }
    catch (const zmq::error_t& error)
    {
        // A disconnect whose connect never happened (its command found the queue full) has
        // nothing to undo.
        if (error.num() != ENOENT)
            throw;
    }
}
} // namespace

template <typename FloatType>
IPCReceiveNode<FloatType>::IPCReceiveNode (elem::NodeId id, double sampleRate, int blockSize, IPCStatusBroadcaster* broadcaster)
    : elem::GraphNode<FloatType> (id, sampleRate, blockSize), statusBroadcaster (broadcaster)
{
}

template <typename FloatType>
IPCReceiveNode<FloatType>::~IPCReceiveNode()
{
    stopThread();
}

template <typename FloatType>
int IPCReceiveNode<FloatType>::setProperty (const std::string& key, const elem::js::Value& value)
{
    if (key == "channels" || key == "bufferSize")
    {
        std::size_t count = 0;
        if (const auto code = ipc::readCount (value, key == "channels" ? ipc::maxChannels : ipc::maxBufferBlocks, count); code != elem::ReturnCode::Ok)
            return code;
        // The receive thread reads both counts, so they change only after it is joined;
        // startThread then leaves it stopped for zero channels.
        stopThread();
        (key == "channels" ? channels : bufferSize) = count;
        startThread();
    }
    else if (key == "properties")
    {
        if (! value.isObject())
            return elem::ReturnCode::InvalidPropertyType;
        // Unlike the counts, a new filter does not restart the thread; it is published to the
        // shared properties the listener was built with.
        filter.publish (elemValueToJson (value));
    }
    else if (key == "name")
    {
        statusSource.set (value);
    }

    return elem::GraphNode<FloatType>::setProperty (key, value);
}

template <typename FloatType>
void IPCReceiveNode<FloatType>::process (const elem::BlockContext<FloatType>& ctx)
{
    // Outputs are zeroed first, so a stopped thread or no clients gives silence and the rings add
    // onto zeros.
    for (std::size_t c = 0; c < ctx.numOutputChannels; ++c)
        std::fill_n (ctx.outputData[c], ctx.numSamples, FloatType (0));

    if (! running.load (std::memory_order_acquire))
        return;

    for (const auto& [sourceId, client] : clientMap.audioClients())
        client.ring->mixClientAudio (ctx.outputData, ctx.numOutputChannels, ctx.numSamples, FloatType (1));
}

template <typename FloatType>
void IPCReceiveNode<FloatType>::startThread()
{
    if (channels == 0 || this->getBlockSize() <= 0)
        return;

    running.store (true, std::memory_order_release);
    thread = std::thread ([this] { receiveLoop(); });
}

template <typename FloatType>
void IPCReceiveNode<FloatType>::stopThread()
{
    running.store (false, std::memory_order_release);
    if (thread.joinable())
        thread.join();
}

template <typename FloatType>
void IPCReceiveNode<FloatType>::receiveLoop()
{
    // Ring capacity in frames: 8 blocks of 512 samples give 4096.
    const auto capacity = bufferSize * static_cast<std::size_t> (this->getBlockSize());

    try
    {
        zmq::context_t context (1, 1023);
        zmq::socket_t subscriber (context, zmq::socket_type::sub);
        subscriber.set (zmq::sockopt::subscribe, "");
        // The 100 ms timeout bounds each pass, so the running flag, listener commands and stale
        // clients are checked even with no traffic.
        subscriber.set (zmq::sockopt::rcvtimeo, 100);
        subscriber.set (zmq::sockopt::linger, 0);
        subscriber.set (zmq::sockopt::maxmsgsize, maxMessageSize);

        // Declared after the socket, so that on every way out it stops before the socket closes.
        BeaconListener listener (filter);
        auto lastStatus = ipc::steadyNanoseconds();

        while (running.load (std::memory_order_acquire))
        {
            BeaconListener::Command command;
            // Listener commands are applied here, on the thread that owns the socket, before each
            // receive.
            while (listener.popCommand (command))
                apply (subscriber, command);

            zmq::message_t message;
            if (subscriber.recv (message, zmq::recv_flags::none))
            {
                const ipc::Bytes bytes (static_cast<const std::uint8_t*> (message.data()), message.size());
                // Only the tag is checked before the packet goes to the client map; other messages
                // are tried as identities and dropped when they fail to decode.
                const auto tag = ipc::readTag (bytes);
                if (tag == ipc::audioPacketTag)
                    clientMap.writeClientAudio (bytes, channels);
                else if (const auto identity = ipc::decodeIdentity (bytes))
                {
                    // A hello adds or updates the client with the current channel count, ring
                    // capacity and time; a goodbye removes it; status is pushed only when the map
                    // reports a change.
                    const bool changed = identity->kind == ipc::IdentityKind::hello
                                           ? clientMap.addOrUpdateClient (identity->sourceId, identity->name, channels, capacity, ipc::steadyNanoseconds())
                                           : clientMap.removeClient (identity->sourceId);
                    if (changed)
                        broadcastStatus();
                }
            }

            const auto now = ipc::steadyNanoseconds();
            // Clients not heard since now minus the three-second silence limit are removed.
            if (clientMap.removeStaleClients (now - ipc::silenceLimitNanoseconds))
                broadcastStatus();

            if (now - lastStatus >= statusInterval)
            {
                lastStatus = now;
                broadcastStatus();
            }

            clientMap.retryPublish();
        }
    }
    catch (const std::exception& error)
    {
        ipc::reportThreadExit ("IPC receive error encountered, ", error);
        // Clearing the flag stops process from mixing once the thread has died; stopThread still
        // joins it later.
        running.store (false, std::memory_order_release);
    }
}

template <typename FloatType>
void IPCReceiveNode<FloatType>::broadcastStatus()
{
    if (statusBroadcaster == nullptr)
        return;

    elem::js::Object clients;
    // Source ids become string keys mapped to client names.
    for (const auto& [sourceId, client] : *clientMap.snapshot())
        clients.insert_or_assign (std::to_string (sourceId), client.name);

    statusBroadcaster->push ("ipc:rx:status", elem::js::Object { { "source", statusSource.get() }, { "clients", std::move (clients) } });
}

template class IPCReceiveNode<float>;

} // namespace revura
