#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "phasor" (restarts = false) and "sphasor" (true): a 0..1 ramp at input 0 Hz, accumulated in
    float and wrapped with floor, so negative rates ramp down and rates at or above the sample
    rate alias rather than run away. "sphasor" needs a second input, any increase of which
    restarts the ramp at 0 on that frame; it is silent without it. A non-finite rate leaves the
    phase NaN for good. */
template <bool restarts>
class Phasor : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < (restarts ? 2u : 1u))
            return;
        float const* rate = ctx.inputData[0];
        float* out = ctx.outputData[0];
        float const period = 1.0f / static_cast<float>(getSampleRate());
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if constexpr (restarts)
                if (restartEdges(ctx.inputData[1][i]) == TriggerEdges::Edge::Rising)
                    phase = 0.0f;
            out[i] = phase;
            float const next = phase + rate[i] * period;
            // The same value as next - floor(next), without the floor on the frames (nearly
            // all) that stay within the cycle.
            phase = next >= 0.0f && next < 1.0f ? next : next - floorOf(next);
        }
    }

private:
    float phase = 0.0f;
    TriggerEdges restartEdges;
};

} // namespace elem::nodes
