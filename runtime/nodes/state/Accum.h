#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "accum": running sum of input 0 including the current frame; any increase of input 1
    restarts the sum at the current input. Silent without both inputs. */
class Accum : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < 2)
            return;
        float const* x = ctx.inputData[0];
        float const* restart = ctx.inputData[1];
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (restartEdges(restart[i]) == TriggerEdges::Edge::Rising)
                sum = 0.0f;
            sum += x[i];
            out[i] = sum;
        }
    }

private:
    float sum = 0.0f;
    TriggerEdges restartEdges;
};

} // namespace elem::nodes
