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
        double const period = 1.0 / getSampleRate();
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            double const w = (2.0 * std::numbers::pi) * static_cast<double>(cutoff[i]);
            out[i] = static_cast<float>(std::tan((w * period) / 2.0));
        }
    }
};

} // namespace elem::nodes
