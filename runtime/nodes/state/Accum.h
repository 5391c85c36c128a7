#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "accum": running sum of input 0 including the current frame; a rising edge of input 1
    restarts the sum at the current input. */
class Accum : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        float const* x = ctx.inputData[0];
        float const* restart = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (restart != nullptr && restartEdge(restart[i]))
                sum = 0.0f;
            sum += x[i];
            out[i] = sum;
        }
    }

private:
    float sum = 0.0f;
    RisingEdge restartEdge;
};

} // namespace elem::nodes
