/*
 * Wraps a float Runtime at 48 kHz so tests can drive the streaming nodes by hand. Every registered
 * node type goes through a factory that also remembers the node it made, so tests can reach it by
 * id. renderBlock feeds two silent input channels and returns the two output channels. drainStatus
 * empties the status broadcaster into plain events. nodeGraph writes the instruction JSON that
 * apply takes, and eventually polls a condition with an optional step between tries.
 */
#include "IPCTestSupport.h"

#include "engine/nodes/NodeFamilies.h"

#include "elem/JSON.h"

#include <thread>

namespace revura::test
{

StreamingRig::StreamingRig (int blockSizeIn)
    : runtime (48000.0, blockSizeIn), blockSize (blockSizeIn)
{
    IPCElementaryNodes::forEach ([this] (const std::string& type, Runtime<float>::NodeFactory factory) {
        runtime.registerNodeType (type, [this, factory] (elem::NodeId id, double sampleRate, int size) {
            auto node = factory (id, sampleRate, size);
            // A weak pointer keeps the rig from holding a node alive after the runtime drops it. A
            // later node with the same id replaces the entry, so node(id) finds the newest one.
            made[id] = node;
            return node;
        });
    }, status);
}

std::shared_ptr<elem::GraphNode<float>> StreamingRig::node (elem::NodeId id) const
{
    const auto found = made.find (id);
    // lock gives null once the runtime has released the node, the same as an id that was never
    // made.
    return found != made.end() ? found->second.lock() : nullptr;
}

int StreamingRig::apply (const std::string& json)
{
    return runtime.applyInstructions (elem::js::parseJSON (json).getArray());
}

std::vector<std::vector<float>> StreamingRig::renderBlock()
{
    const auto n = static_cast<std::size_t> (blockSize);
    std::vector<std::vector<float>> out (2, std::vector<float> (n));
    std::vector<float> silence (n);
    // Both input pointers share one zeroed buffer, so the graph only hears what its own nodes
    // produce.
    const float* inputs[] = { silence.data(), silence.data() };
    float* outputs[] = { out[0].data(), out[1].data() };

    elem::BlockEventList events;
    elem::BlockContext<float> ctx;
    ctx.inputData = inputs;
    ctx.numInputChannels = 2;
    ctx.outputData = outputs;
    ctx.numOutputChannels = 2;
    ctx.numSamples = n;
    ctx.inputEvents = &events;
    runtime.process (ctx);
    return out;
}

std::vector<StatusEvent> StreamingRig::drainStatus()
{
    std::vector<StatusEvent> events;
    status.drain ([&events] (const std::string& type, const elem::js::Value& payload) { events.push_back ({ type, payload }); });
    return events;
}

std::string nodeGraph (const std::string& type, const std::string& properties, double left, double right)
{
    // Extra properties are spliced in right after node 10 is created, with a comma only when there
    // are some. std::to_string writes six decimals, so 0.25 becomes "0.250000".
    return "[[0,1,\"root\"],[3,1,\"channel\",0],[0,2,\"root\"],[3,1,\"fadeInMs\",0],[3,2,\"fadeInMs\",0],[3,2,\"channel\",1],"
           "[0,10,\"" + type + "\"]," + properties + (properties.empty() ? "" : ",")
         + "[0,11,\"const\"],[3,11,\"value\"," + std::to_string (left) + "],[0,12,\"const\"],[3,12,\"value\"," + std::to_string (right) + "],"
           "[2,10,11,0],[2,10,12,0],[2,1,10,0],[2,2,10,1],[4,[1,2]],[5]]";
}

bool eventually (const std::function<bool()>& condition, const std::function<void()>& step, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        // The step runs only after a failed check, so a condition true on entry returns without
        // stepping even once.
        if (step)
            step();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    // One last check after the deadline counts a condition that came true during the final sleep.
    // With a zero timeout, this is the only check.
    return condition();
}

} // namespace revura::test
