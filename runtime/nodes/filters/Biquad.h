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
        // The state stays in locals: the output may alias float members as far as the compiler
        // knows, which would put a store and a load on the recursion's path.
        float s1 = z1, s2 = z2;
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            float const x = in[5][i];
            float const y = in[0][i] * x + s1;
            s1 = in[1][i] * x - in[3][i] * y + s2;
            s2 = in[2][i] * x - in[4][i] * y;
            out[i] = y;
        }
        z1 = s1;
        z2 = s2;
    }

private:
    float z1 = 0.0f; // audio thread
    float z2 = 0.0f;
};

} // namespace elem::nodes
