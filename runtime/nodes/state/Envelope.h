#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "env": envelope follower of |input 2|, with attack pole input 0 while the signal is above
    the envelope and release pole input 1 otherwise. Updated as pole x (env - |x|) + |x| in
    single precision: equal to pole x env + (1 - pole) x |x|, but rounded as the fixtures
    expect, which matters for slow poles. */
class Envelope : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < 3)
            return;
        float const* attack = ctx.inputData[0];
        float const* release = ctx.inputData[1];
        float const* x = ctx.inputData[2];
        float* out = ctx.outputData[0];
        float env = envelope; // a local, so that stores to the output do not reload it
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            float const level = std::abs(x[i]);
            float const p = level > env ? attack[i] : release[i];
            env = p * (env - level) + level;
            out[i] = env;
        }
        envelope = env;
    }

private:
    float envelope = 0.0f;
};

} // namespace elem::nodes
