#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "counter": 0, 1, 2, ... frame by frame while the gate is at full level (within FLT_EPSILON of
    1 or above), 0 otherwise: a gate scaled by a velocity below 1 never counts. The count is a
    float, so it stalls at 2^24. */
class Counter : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        float const* gate = ctx.inputData[0];
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (isFullLevel(gate[i]))
            {
                out[i] = count;
                count = count + 1.0f;
            }
            else
            {
                count = 0.0f;
                out[i] = 0.0f;
            }
        }
    }

private:
    float count = 0.0f;
};

} // namespace elem::nodes
