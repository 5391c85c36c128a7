#pragma once

#include "NodeSupport.h"
#include "LatestReading.h"

namespace elem::nodes
{

/** "snapshot": passes input 1 through; in a block with at least one rise of input 0 from about zero (see ZeroRise) it
    takes input 1 at the block's last edge; processEvents reports the latest value taken since
    the last call as one "snapshot" event {data, source}.
    Threads: process puts the value, processEvents takes the latest. */
class Snapshot : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < 2)
            return;
        std::memcpy(ctx.outputData[0], ctx.inputData[1], ctx.numSamples * sizeof(float));
        float const* trigger = ctx.inputData[0];
        float const* x = ctx.inputData[1];
        bool triggered = false;
        float value = 0.0f;
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
            if (edge(trigger[i]))
            {
                triggered = true;
                value = x[i];
            }
        if (triggered)
            values.put(value);
    }

    void processEvents(EventHandler& handler) override
    {
        if (auto const value = values.take())
            handler("snapshot", payloadWithSource(*this, {{"data", js::Value(*value)}}));
    }

private:
    ZeroRise edge;
    LatestReading<float> values;
};

} // namespace elem::nodes
