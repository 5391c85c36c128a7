/*
 * Combines any number of input signals into one by folding a binary operator across them sample by
 * sample, seeded with a copy of the first input. The operator structs below supply the operation.
 */
#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** Left fold of all inputs with Op, frame by frame in float; one input passes through, none is
    silence. */
template <typename Op>
class Reduce : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        float* out = ctx.outputData[0];
        // Seeding with the first input makes a single input pass through unchanged.
        std::memcpy(out, ctx.inputData[0], ctx.numSamples * sizeof(float));
        for (std::size_t c = 1; c < ctx.numInputChannels; ++c)
        {
            float const* in = ctx.inputData[c];
            // Folds left to right: with inputs a, b, c, SubOp gives (a − b) − c.
            for (std::size_t i = 0; i < ctx.numSamples; ++i)
                out[i] = Op {}(out[i], in[i]);
        }
    }
};

struct AddOp { float operator()(float a, float b) const noexcept { return a + b; } };
struct SubOp { float operator()(float a, float b) const noexcept { return a - b; } };
struct MulOp { float operator()(float a, float b) const noexcept { return a * b; } };
// A divisor of exactly zero yields 0 rather than an infinity or NaN.
struct DivOp { float operator()(float a, float b) const noexcept { return b == 0.0f ? 0.0f : a / b; } };
struct ModOp { float operator()(float a, float b) const noexcept { return std::fmod(a, b); } };
struct MinOp { float operator()(float a, float b) const noexcept { return std::min(a, b); } };
struct MaxOp { float operator()(float a, float b) const noexcept { return std::max(a, b); } };

} // namespace elem::nodes
