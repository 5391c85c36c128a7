#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "latch": samples input 1 whenever input 0 rises from about zero (see ZeroRise) and holds it. */
class Latch : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < 2)
            return;
        float const* trigger = ctx.inputData[0];
        float const* x = ctx.inputData[1];
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (edge(trigger[i]))
                held = x[i];
            out[i] = held;
        }
    }

private:
    float held = 0.0f;
    ZeroRise edge;
};

} // namespace elem::nodes
