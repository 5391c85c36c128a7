#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "biquad": a second-order section in transposed direct form II. Inputs: b0, b1, b2, a1, a2
    (a0 = 1), signal; the coefficients may change every frame. State and arithmetic are single
    precision, each step rounded on its own: resonant and low sections amplify that rounding,
    and the fixtures hold it. */
class Biquad : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < 6)
            return;
        float const* const* in = ctx.inputData;
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            float const x = in[5][i];
            float const y = in[0][i] * x + z1;
            z1 = in[1][i] * x - in[3][i] * y + z2;
            z2 = in[2][i] * x - in[4][i] * y;
            out[i] = y;
        }
    }

private:
    float z1 = 0.0f; // audio thread
    float z2 = 0.0f;
};

} // namespace elem::nodes
