/*
 * Applies a one-argument math function to each sample of the first input. The macro below
 * generates one operator struct per standard function, each usable as Unary's template argument.
 */
#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** Op over input 0, frame by frame in float; silence without an input. */
template <typename Op>
class Unary : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        // Without an input, the output buffer is not written; inputs beyond the first are ignored.
        if (ctx.numInputChannels == 0)
            return;
        float const* in = ctx.inputData[0];
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
            out[i] = Op {}(in[i]);
    }
};

#define ELEM_UNARY_OP(Name, expression) \
    struct Name \
    { \
        float operator()(float x) const noexcept { return expression; } \
    };

// Results follow the standard functions' domains, passed on unfiltered. For example, LnOp of 0
// gives −inf and SqrtOp of −1 gives NaN.
ELEM_UNARY_OP(SinOp, std::sin(x))
ELEM_UNARY_OP(CosOp, std::cos(x))
ELEM_UNARY_OP(TanOp, std::tan(x))
ELEM_UNARY_OP(TanhOp, std::tanh(x))
ELEM_UNARY_OP(AsinhOp, std::asinh(x))
ELEM_UNARY_OP(LnOp, std::log(x))
ELEM_UNARY_OP(LogOp, std::log10(x))
ELEM_UNARY_OP(Log2Op, std::log2(x))
ELEM_UNARY_OP(CeilOp, std::ceil(x))
ELEM_UNARY_OP(FloorOp, std::floor(x))
ELEM_UNARY_OP(RoundOp, std::round(x))
ELEM_UNARY_OP(SqrtOp, std::sqrt(x))
ELEM_UNARY_OP(ExpOp, std::exp(x))
ELEM_UNARY_OP(AbsOp, std::abs(x))

#undef ELEM_UNARY_OP

} // namespace elem::nodes
