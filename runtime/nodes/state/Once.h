#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "once": passes the first pulse of input 0 that starts (any increase) after the node was
    armed, and closes at the first decrease. `arm` true arms it; passing a pulse disarms it, and
    `arm` false changes nothing, so re-arming takes false, then true (a front end sends only
    changed values). Whether it is armed is read once per block: a second pulse starting in the
    block that disarmed it passes too. Arming during a pulse passes nothing of that pulse.
    Threads: the message thread arms, the audio thread disarms. */
class Once : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "arm")
        {
            if (! value.isBool())
                return ReturnCode::InvalidPropertyType;
            if (value.getBool())
                armed.store(true);
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        float const* x = ctx.inputData[0];
        float* out = ctx.outputData[0];
        bool const armedForBlock = armed.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            auto const edge = edges(x[i]);
            if (edge == TriggerEdges::Edge::Rising && armedForBlock)
            {
                gain = 1.0f;
                armed.store(false, std::memory_order_relaxed);
            }
            else if (edge == TriggerEdges::Edge::Falling)
                gain = 0.0f;
            out[i] = x[i] * gain;
        }
    }

private:
    std::atomic<bool> armed {false};
    // Audio thread.
    float gain = 0.0f;
    TriggerEdges edges;
};

} // namespace elem::nodes
