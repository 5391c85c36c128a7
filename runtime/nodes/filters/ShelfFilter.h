/*
 * Applies bell or shelf equalisation to input 3, one sample at a time, using input 0 (cutoff),
 * input 1 (Q) and input 2 (gain in dB). setProperty passes the mode name to storeChoice along with
 * a mapping from names to modes. process reads the mode once per block, and a change forces the
 * coefficients to be rebuilt. Coefficients are recomputed only on samples where cutoff, Q or gain
 * moves. The shared core is then ticked, and its band-pass and low-pass states are mixed with the
 * input according to the mode.
 */
#pragma once

#include "NodeSupport.h"
#include "TptStateVariable.h"

#include <limits>

namespace elem::nodes
{

/**
    "svfshelf": bell and shelving equalisers on the state variable filter core. Inputs: cutoff
    in Hz, Q, gain in dB, signal. `mode` is "lowshelf" (default), "highshelf", or "bell" or
    "peak" for the bell; other texts are accepted and keep the mode as it was. Cutoff and Q are
    clamped as in "svf".
*/
class ShelfFilter : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "mode")
        {
            // An unrecognised name maps back to the current mode, so it leaves the mode as it was.
            auto const code = storeChoice(value, mode, [this](std::string const& name) {
                return name == "lowshelf"                    ? Mode::LowShelf
                       : name == "highshelf"                 ? Mode::HighShelf
                       : name == "bell" || name == "peak" ? Mode::Peak
                                                             : mode.load();
            });
            // A failed mode store returns its code without reaching the base; any other key, and a
            // good mode, also go to the base setProperty.
            if (code != ReturnCode::Ok)
                return code;
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        // With fewer than four inputs, nothing is written to the output.
        if (ctx.numInputChannels < 4)
            return;
        float const* cutoff = ctx.inputData[0];
        float const* q = ctx.inputData[1];
        float const* gainDb = ctx.inputData[2];
        float const* x = ctx.inputData[3];
        float* out = ctx.outputData[0];
        auto const currentMode = mode.load(std::memory_order_relaxed);
        // g and k depend on the mode even when the parameters are the same. Setting lastCutoff to
        // NaN makes the next comparison unequal, so the first sample rebuilds them.
        if (currentMode != lastMode)
        {
            lastMode = currentMode;
            lastCutoff = std::numeric_limits<float>::quiet_NaN();
        }
        auto const sampleRate = getSampleRate();
        auto const highestCutoff = TptStateVariable::highestCutoff(sampleRate);

        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (cutoff[i] != lastCutoff || q[i] != lastQ || gainDb[i] != lastGainDb)
            {
                lastCutoff = cutoff[i];
                lastQ = q[i];
                lastGainDb = gainDb[i];
                // a is the square root of the linear gain, 10^(dB/40). For example, +12 dB gives a
                // ≈ 1.995, and a² ≈ 3.98 is the full +12 dB gain.
                a = std::pow(10.0, static_cast<double>(lastGainDb) / 40.0);
                double g = TptStateVariable::prewarpedGain(lastCutoff, sampleRate, highestCutoff);
                double k = TptStateVariable::dampingFor(lastQ);
                switch (currentMode)
                {
                    // Scales the damping or the cutoff gain by a before setting the core. a stays
                    // in the member for the output mix on the following samples.
                    case Mode::Peak: k /= a; break;
                    case Mode::LowShelf: g /= a; break;
                    case Mode::HighShelf: g *= a; break;
                }
                core.setCoefficients(g, k);
            }
            double const xi = x[i];
            auto const [v1, v2] = core.tick(xi);
            // Read back from the core, so it already carries the mode's division by a.
            double const k = core.damping();
            double const a2 = a * a;

            // At DC, v2 equals the input and v1 is 0, so a low shelf gives a²·x and a high shelf
            // gives x. At high frequencies both states vanish, giving x and a²·x respectively.
            double y = xi;
            switch (currentMode)
            {
                case Mode::Peak: y = xi + k * (a2 - 1.0) * v1; break;
                case Mode::LowShelf: y = (xi + (k * (a - 1.0)) * v1) + (a2 - 1.0) * v2; break;
                case Mode::HighShelf: y = (a2 * xi + ((k * (1.0 - a)) * a) * v1) + (1.0 - a2) * v2; break;
            }
            out[i] = static_cast<float>(y);
        }
    }

private:
    enum class Mode { Peak, LowShelf, HighShelf };

    std::atomic<Mode> mode {Mode::LowShelf};
    // Audio thread.
    TptStateVariable core;
    Mode lastMode = Mode::LowShelf;
    // NaN compares unequal to any input, so the first sample always computes coefficients.
    float lastCutoff = std::numeric_limits<float>::quiet_NaN();
    float lastQ = std::numeric_limits<float>::quiet_NaN();
    float lastGainDb = std::numeric_limits<float>::quiet_NaN();
    // Unity gain until the first coefficient update.
    double a = 1.0;
};

} // namespace elem::nodes
