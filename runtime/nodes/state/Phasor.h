#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "phasor": a 0..1 ramp at input 0 Hz, accumulated in float. With a second input ("sphasor"
    wiring) a rising edge of input 1 restarts the ramp at 0. */
class Phasor : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        float const* rate = ctx.inputData[0];
        float const* restart = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        float* out = ctx.outputData[0];
        auto const period = static_cast<float>(1.0 / getSampleRate());
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (restart != nullptr && restartEdge(restart[i]))
                phase = 0.0f;
            out[i] = phase;
            phase += rate[i] * period; // rate times the frame period: the reference's rounding
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
    }

private:
    float phase = 0.0f;
    RisingEdge restartEdge;
};

} // namespace elem::nodes
