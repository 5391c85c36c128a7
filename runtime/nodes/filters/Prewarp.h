#pragma once

#include "NodeSupport.h"

#include <numbers>

namespace elem::nodes
{

/** "prewarp": the bilinear transform's prewarped gain tan(pi fc / sr) of a cutoff in Hz. */
class Prewarp : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        float const* cutoff = ctx.inputData[0];
        float* out = ctx.outputData[0];
        auto const piOverSampleRate = std::numbers::pi / getSampleRate();
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
            out[i] = static_cast<float>(std::tan(piOverSampleRate * static_cast<double>(cutoff[i])));
    }
};

} // namespace elem::nodes
