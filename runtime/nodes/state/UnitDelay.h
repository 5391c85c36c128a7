/*
 * Outputs input 0 one frame late, carrying the last frame of each block into the next.
 */
#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "z": input 0 delayed by one frame. */
class UnitDelay : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        float const* x = ctx.inputData[0];
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            // The output is written before the store, so the very first frame is 0.
            out[i] = previous;
            previous = x[i];
        }
    }

private:
    float previous = 0.0f;
};

} // namespace elem::nodes
