#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "sr": the sample rate as a signal. */
class SampleRate : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        fill(ctx.outputData[0], ctx.numSamples, static_cast<float>(getSampleRate()));
    }
};

} // namespace elem::nodes
