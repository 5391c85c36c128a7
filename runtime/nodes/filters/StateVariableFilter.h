/*
 * Filters input 2 through the shared state variable core, taking cutoff and Q sample by sample
 * from inputs 0 and 1. The output is low-pass, high-pass, band-pass, notch or all-pass.
 * setProperty maps the mode name through storeChoice. process reads the mode once per block, so a
 * change takes effect from the next block. Coefficients are recomputed only on samples where
 * cutoff or Q differs from the previous sample.
 */
#pragma once

#include "NodeSupport.h"
#include "TptStateVariable.h"

#include <limits>

namespace elem::nodes
{

/**
    "svf": a topology-preserving-transform state variable filter. Inputs: cutoff in Hz, Q,
    signal. `mode` picks the response: "lowpass" (default), "highpass", "bandpass", "notch" or
    "allpass"; other texts are accepted and keep the mode as it was.
*/
class StateVariableFilter : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "mode")
        {
            // An unknown name maps to the current mode, leaving it unchanged.
            auto const code = storeChoice(value, mode, [this](std::string const& name) {
                return name == "lowpass"    ? Mode::Lowpass
                       : name == "highpass" ? Mode::Highpass
                       : name == "bandpass" ? Mode::Bandpass
                       : name == "notch"    ? Mode::Notch
                       : name == "allpass"  ? Mode::Allpass
                                            : mode.load();
            });
            if (code != ReturnCode::Ok)
                return code;
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        // With fewer than three inputs, the output buffer is not written.
        if (ctx.numInputChannels < 3)
            return;
        float const* cutoff = ctx.inputData[0];
        float const* q = ctx.inputData[1];
        float const* x = ctx.inputData[2];
        float* out = ctx.outputData[0];
        // Unlike svfshelf, the coefficients here do not depend on the mode, so a mode change needs
        // no forced refresh.
        auto const currentMode = mode.load(std::memory_order_relaxed);
        auto const sampleRate = getSampleRate();
        auto const highestCutoff = TptStateVariable::highestCutoff(sampleRate);

        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            // Parameters are mostly constant: recompute the coefficients only when they move.
            if (cutoff[i] != lastCutoff || q[i] != lastQ)
            {
                lastCutoff = cutoff[i];
                lastQ = q[i];
                core.setCoefficients(TptStateVariable::prewarpedGain(lastCutoff, sampleRate, highestCutoff), TptStateVariable::dampingFor(lastQ));
            }
            double const xi = x[i];
            auto const [v1, v2] = core.tick(xi);
            double const k = core.damping();

            // Each response is built from the input, the band-pass state v1 and the low-pass state
            // v2. High-pass is x − k·v1 − v2; notch is x − k·v1, the sum of low and high; all-pass
            // is x − 2k·v1.
            double y = v2;
            switch (currentMode)
            {
                case Mode::Lowpass: y = v2; break;
                case Mode::Highpass: y = (xi - k * v1) - v2; break;
                case Mode::Bandpass: y = v1; break;
                case Mode::Notch: y = xi - k * v1; break;
                case Mode::Allpass: y = xi - (2.0 * k) * v1; break;
            }
            out[i] = static_cast<float>(y);
        }
    }

private:
    enum class Mode { Lowpass, Highpass, Bandpass, Notch, Allpass };

    std::atomic<Mode> mode {Mode::Lowpass};
    // Audio thread.
    TptStateVariable core;
    // NaN compares unequal to any cutoff, so coefficients are set before the first tick.
    float lastCutoff = std::numeric_limits<float>::quiet_NaN();
    float lastQ = std::numeric_limits<float>::quiet_NaN();
};

} // namespace elem::nodes
