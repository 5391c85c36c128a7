#pragma once

#include "NodeSupport.h"
#include "elem/SingleWriterSingleReaderQueue.h"

namespace elem::nodes
{

/** "snapshot": passes input 1 through; in a block with at least one rise of input 0 from about zero (see ZeroRise) it
    reports a "snapshot" event {data, source} holding input 1 at the block's last edge.
    Threads: process queues the value, processEvents drains it. */
class Snapshot : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        passLastInput(ctx);
        if (ctx.numInputChannels < 2)
            return;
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
            values.push(std::move(value));
    }

    void processEvents(EventHandler& handler) override
    {
        float value = 0.0f;
        while (values.pop(value))
        {
            handler("snapshot", payloadWithSource(*this, {{"data", js::Value(value)}}));
        }
    }

private:
    ZeroRise edge;
    SingleWriterSingleReaderQueue<float> values {64};
};

} // namespace elem::nodes
