#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "counter": 0 while the gate is low; 0, 1, 2, ... frame by frame while it is high. */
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
            if (isHigh(gate[i]))
                out[i] = count++;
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
