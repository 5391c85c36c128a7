/*
 * Builds the factories that create the program's node types and hands each to a registrar, which
 * adds it to a runtime or is supplied by the caller at a rebuild. factoryFor covers nodes whose
 * constructor takes only an id, a rate and a block size. Types that need more (the runtime's
 * services, a capture file provider, the status broadcaster) get their own lambda that captures
 * that extra value. newUserAudioCaptureFile has the signature of a capture file provider.
 */
#include "NodeFamilies.h"

#include "BeatCounterNode.h"
#include "FftNode.h"
#include "HostTransportNodes.h"
#include "StereoSampleSeqNode.h"
#include "engine/ipc/IPCReceiveNode.h"
#include "engine/ipc/IPCTransmitNode.h"
#include "plugin/logging/Logging.h"
#include "plugin/webview/UserAudioFolder.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace revura
{
namespace
{
// Node is a class template; every factory instantiates it for float.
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
    // The runtime is captured by reference, so the registrar must not be used after the runtime is
    // gone.
    return [&runtime] (const std::string& type, Runtime<float>::NodeFactory factory) {
        runtime.registerNodeType (type, std::move (factory));
    };
}

void registerCustomNodes (Runtime<float>& runtime)
{
    const auto add = registrarFor (runtime);
    add ("revura::beat_time", factoryFor<BeatTimeNode>());
    add ("revura::fft", factoryFor<RevuraFFTNode>());
    // Only a pointer to the services is captured, so the runtime's services must outlive every
    // node this factory makes.
    add ("revura::sample_seq_stretch", [services = &runtime.getServices()] (elem::NodeId id, double sampleRate, int blockSize) -> std::shared_ptr<elem::GraphNode<float>> {
        return std::make_shared<StereoSampleSeqNode<float>> (id, sampleRate, blockSize, services);
    });
}

void BasicElementaryAudioNodes::forEach (const NodeTypeRegistrar& add, CaptureFileProvider captureFiles)
{
    add ("revura::ppq_time", factoryFor<PPQTimeNode>());
    // The provider is copied into the factory, and every capture node receives its own copy of it.
    add ("revura::capture", [captureFiles] (elem::NodeId id, double sampleRate, int blockSize) -> std::shared_ptr<elem::GraphNode<float>> {
        return std::make_shared<CaptureNode<float>> (id, sampleRate, blockSize, captureFiles);
    });
}

std::string newUserAudioCaptureFile()
{
    auto folder = makeUserAudioFolder();
    // The folder comes back either as an error message or as the folder itself.
    if (const auto* error = std::get_if<std::string> (&folder))
    {
        logError (*error + "; the captured take is not kept");
        return {};
    }
    // A fresh UUID on every call gives each take its own name, so a new take never replaces an
    // earlier file.
    return std::get<juce::File> (folder).getChildFile (juce::Uuid().toDashedString() + ".wav").getFullPathName().toStdString();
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
    // Both factories keep this pointer, so the broadcaster must outlive every streaming node they
    // make.
    auto* broadcaster = &statusBroadcaster;
    add ("revura::ipc_transmit", [broadcaster] (elem::NodeId id, double sampleRate, int blockSize) -> std::shared_ptr<elem::GraphNode<float>> {
        return std::make_shared<IPCTransmitNode<float>> (id, sampleRate, blockSize, broadcaster);
    });
    add ("revura::ipc_receive", [broadcaster] (elem::NodeId id, double sampleRate, int blockSize) -> std::shared_ptr<elem::GraphNode<float>> {
        return std::make_shared<IPCReceiveNode<float>> (id, sampleRate, blockSize, broadcaster);
    });
}

} // namespace revura
