#include "NodeFamilies.h"

#include "BeatCounterNode.h"
#include "HostTransportNodes.h"
#include "engine/ipc/IPCReceiveNode.h"
#include "engine/ipc/IPCTransmitNode.h"

#include <memory>

namespace revura
{
namespace
{
template <template <typename> class Node>
Runtime<float>::NodeFactory factoryFor()
{
    return [] (elem::NodeId id, double sampleRate, int blockSize) -> std::shared_ptr<elem::GraphNode<float>> {
        return std::make_shared<Node<float>> (id, sampleRate, blockSize);
    };
}
} // namespace

NodeTypeRegistrar registrarFor (Runtime<float>& runtime)
{
    return [&runtime] (const std::string& type, Runtime<float>::NodeFactory factory) {
        runtime.registerNodeType (type, std::move (factory));
    };
}

void registerCustomNodes (Runtime<float>& runtime)
{
    registrarFor (runtime) ("revura::beat_time", factoryFor<BeatTimeNode>());
}

void BasicElementaryAudioNodes::forEach (const NodeTypeRegistrar& add)
{
    add ("revura::ppq_time", factoryFor<PPQTimeNode>());
}

void PluginElementaryNodes::forEach (const NodeTypeRegistrar& add)
{
    add ("revura::host_bpm", factoryFor<HostBPM>());
    add ("revura::host_ppq", factoryFor<HostPPQ>());
    add ("revura::host_playback_state", factoryFor<HostPlaybackState>());
    add ("revura::host_time_signature", factoryFor<HostTimeSignature>());
}

void IPCElementaryNodes::forEach (const NodeTypeRegistrar& add, IPCStatusBroadcaster& statusBroadcaster)
{
    auto* broadcaster = &statusBroadcaster;
    add ("revura::ipc_transmit", [broadcaster] (elem::NodeId id, double sampleRate, int blockSize) -> std::shared_ptr<elem::GraphNode<float>> {
        return std::make_shared<IPCTransmitNode<float>> (id, sampleRate, blockSize, broadcaster);
    });
    add ("revura::ipc_receive", [broadcaster] (elem::NodeId id, double sampleRate, int blockSize) -> std::shared_ptr<elem::GraphNode<float>> {
        return std::make_shared<IPCReceiveNode<float>> (id, sampleRate, blockSize, broadcaster);
    });
}

} // namespace revura
