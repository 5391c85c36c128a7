#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/**
    "mm1p": a topology-preserving-transform one-pole filter. Inputs: the prewarped coefficient
    g (see "prewarp"), signal. `mode` is "lowpass" (default), "highpass" or "allpass"; other
    texts are accepted and keep the mode as it was. g is kept inside [0, maxCoefficient] so the
    filter stays stable (a NaN passes and poisons the state for good).
*/
class OnePoleFilter : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    static constexpr double maxCoefficient = 0.9999;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "mode")
            if (auto const code = storeChoice(value, mode,
                                              [this](std::string const& name) {
                                                  return name == "lowpass"    ? Mode::Lowpass
                                                         : name == "highpass" ? Mode::Highpass
                                                         : name == "allpass"  ? Mode::Allpass
                                                                              : mode.load();
                                              });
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
        auto const currentMode = mode.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            double const g = std::clamp(static_cast<double>(coefficient[i]), 0.0, maxCoefficient);
            double const v = (static_cast<double>(x[i]) - state) * (g / (1.0 + g));
            double const lowpass = v + state;
            state = lowpass + v;
            switch (currentMode)
            {
                case Mode::Lowpass: out[i] = static_cast<float>(lowpass); break;
                case Mode::Highpass: out[i] = x[i] - static_cast<float>(lowpass); break;
                case Mode::Allpass: out[i] = static_cast<float>((lowpass + lowpass) - static_cast<double>(x[i])); break;
            }
        }
    }

private:
    enum class Mode { Lowpass, Highpass, Allpass };

    std::atomic<Mode> mode {Mode::Lowpass};
    double state = 0.0; // audio thread
};

} // namespace elem::nodes
