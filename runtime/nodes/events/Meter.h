#pragma once

#include "NodeSupport.h"
#include "elem/SingleWriterSingleReaderQueue.h"

namespace elem::nodes
{

/** "meter": passes input 0 through and reports each block's minimum and maximum as a "meter"
    event {min, max, source} (source = the `name` property, left out when unset).
    Threads: process writes the block's extremes into a queue, processEvents drains it. */
class Meter : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        passLastInput(ctx);
        if (ctx.numInputChannels == 0 || ctx.numSamples == 0)
            return;
        float const* x = ctx.inputData[ctx.numInputChannels - 1];
        Extremes e {x[0], x[0]};
        for (std::size_t i = 1; i < ctx.numSamples; ++i)
        {
            e.min = std::min(e.min, x[i]);
            e.max = std::max(e.max, x[i]);
        }
        readings.push(std::move(e));
    }

    void processEvents(EventHandler& handler) override
    {
        Extremes e;
        while (readings.pop(e))
        {
            handler("meter", payloadWithSource(*this, {{"min", js::Value(e.min)}, {"max", js::Value(e.max)}}));
        }
    }

private:
    struct Extremes
    {
        float min = 0.0f;
        float max = 0.0f;
    };

    SingleWriterSingleReaderQueue<Extremes> readings {64};
};

} // namespace elem::nodes
