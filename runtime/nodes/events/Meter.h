#pragma once

#include "NodeSupport.h"
#include "LatestReading.h"

namespace elem::nodes
{

/** "meter": passes input 0 through and measures each block's minimum and maximum; processEvents
    reports the latest block's as one "meter" event {min, max, source} (source = the `name`
    property, left out when unset), and nothing when no block was measured since the last call.
    Threads: process puts the block's extremes, processEvents takes the latest. */
class Meter : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0 || ctx.numSamples == 0)
            return;
        float const* x = ctx.inputData[0];
        std::memcpy(ctx.outputData[0], x, ctx.numSamples * sizeof(float));
        Extremes e {x[0], x[0]};
        for (std::size_t i = 1; i < ctx.numSamples; ++i)
        {
            e.min = std::min(e.min, x[i]);
            e.max = std::max(e.max, x[i]);
        }
        readings.put(e);
    }

    void processEvents(EventHandler& handler) override
    {
        if (auto const e = readings.take())
            handler("meter", payloadWithSource(*this, {{"min", js::Value(e->min)}, {"max", js::Value(e->max)}}));
    }

private:
    // Aligned to its size, so every compiler stores it with one plain atomic instruction.
    struct alignas(8) Extremes
    {
        float min = 0.0f;
        float max = 0.0f;
    };

    LatestReading<Extremes> readings;
};

} // namespace elem::nodes
