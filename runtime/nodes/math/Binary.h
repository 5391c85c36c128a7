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

/** A negative base with a fractional (or NaN) exponent gives 0; any other NaN result stays NaN. */
struct PowOp
{
    float operator()(float a, float b) const noexcept { return a < 0.0f && b != std::floor(b) ? 0.0f : std::pow(a, b); }
};
struct LessOp { float operator()(float a, float b) const noexcept { return a < b ? 1.0f : 0.0f; } };
struct LessEqualOp { float operator()(float a, float b) const noexcept { return a <= b ? 1.0f : 0.0f; } };
struct GreaterOp { float operator()(float a, float b) const noexcept { return a > b ? 1.0f : 0.0f; } };
struct GreaterEqualOp { float operator()(float a, float b) const noexcept { return a >= b ? 1.0f : 0.0f; } };

// Equality and truth allow FLT_EPSILON, so a signal that lands a rounding step off still counts.
inline bool isNear(float a, float b) noexcept
{
    return std::abs(a - b) <= std::numeric_limits<float>::epsilon();
}
struct EqualOp { float operator()(float a, float b) const noexcept { return isNear(a, b) ? 1.0f : 0.0f; } };
struct AndOp { float operator()(float a, float b) const noexcept { return isNear(1.0f, a) && isNear(1.0f, b) ? 1.0f : 0.0f; } };
struct OrOp { float operator()(float a, float b) const noexcept { return isNear(1.0f, a) || isNear(1.0f, b) ? 1.0f : 0.0f; } };

} // namespace elem::nodes
