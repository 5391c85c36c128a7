#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** Op over inputs 0 and 1, frame by frame; silence with fewer than two inputs. */
template <typename Op>
class Binary : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < 2)
            return;
        float const* a = ctx.inputData[0];
        float const* b = ctx.inputData[1];
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
            out[i] = Op {}(a[i], b[i]);
    }
};

struct PowOp
{
    float operator()(float a, float b) const noexcept
    {
        float const y = std::pow(a, b);
        return std::isnan(y) ? 0.0f : y;
    }
};
struct LessOp { float operator()(float a, float b) const noexcept { return a < b ? 1.0f : 0.0f; } };
struct LessEqualOp { float operator()(float a, float b) const noexcept { return a <= b ? 1.0f : 0.0f; } };
struct GreaterOp { float operator()(float a, float b) const noexcept { return a > b ? 1.0f : 0.0f; } };
struct GreaterEqualOp { float operator()(float a, float b) const noexcept { return a >= b ? 1.0f : 0.0f; } };
struct EqualOp { float operator()(float a, float b) const noexcept { return a == b ? 1.0f : 0.0f; } };
struct AndOp { float operator()(float a, float b) const noexcept { return a == 1.0f && b == 1.0f ? 1.0f : 0.0f; } };
struct OrOp { float operator()(float a, float b) const noexcept { return a == 1.0f || b == 1.0f ? 1.0f : 0.0f; } };

} // namespace elem::nodes
