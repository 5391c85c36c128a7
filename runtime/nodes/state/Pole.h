#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "pole": one-pole recursion y = x + p * y1, with p = input 0 and x = input 1. */
class Pole : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < 2)
            return;
        float const* p = ctx.inputData[0];
        float const* x = ctx.inputData[1];
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            y1 = x[i] + p[i] * y1;
            out[i] = y1;
        }
    }

private:
    float y1 = 0.0f;
};

} // namespace elem::nodes
