#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/**
    "mm1p": a topology-preserving-transform one-pole filter. Inputs: the prewarped coefficient
    g (see "prewarp"), signal. `mode` is "lowpass" (default) or "highpass"; other texts are
    accepted and act as lowpass. g is kept inside [0, maxCoefficient] so the filter stays stable.
*/
class OnePoleFilter : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    static constexpr double maxCoefficient = 0.9999;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "mode")
            if (auto const code = storeChoice(value, highpass, [](std::string const& name) { return name == "highpass"; });
                code != ReturnCode::Ok)
                return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < 2)
            return;
        float const* coefficient = ctx.inputData[0];
        float const* x = ctx.inputData[1];
        float* out = ctx.outputData[0];
        bool const isHighpass = highpass.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            // NaN compares false and lands on 0 (the filter holds its state).
            double const g = coefficient[i] > 0.0f ? std::min(static_cast<double>(coefficient[i]), maxCoefficient) : 0.0;
            double const v = (x[i] - state) * (g / (1.0 + g));
            double const lowpass = v + state;
            state = lowpass + v;
            out[i] = static_cast<float>(isHighpass ? x[i] - lowpass : lowpass);
        }
    }

private:
    std::atomic<bool> highpass {false};
    double state = 0.0; // audio thread
};

} // namespace elem::nodes
