#pragma once

#include <algorithm>
#include <cmath>

namespace elem::nodes
{

/**
    The core of the topology-preserving-transform state variable filter shared by "svf" and
    "svfshelf": set the prewarped gain g and damping k, then tick once per frame for the
    band-pass (v1) and low-pass (v2) states. Double precision throughout.

    The cutoff is kept within 20 Hz and just below Nyquist and Q within 0.25..20, so the filter
    stays finite whatever its inputs (a NaN passes the clamps and poisons the state for good).
*/
class TptStateVariable
{
public:
    struct Outputs
    {
        double v1;
        double v2;
    };

    /** The highest cutoff at a sample rate: just below Nyquist. */
    static double highestCutoff(double sampleRate) noexcept { return sampleRate / 2.0001; }

    /** tan(pi F / sr) of the clamped cutoff; the pi literal is the one the fixtures were made with. */
    static double prewarpedGain(float cutoff, double sampleRate, double highest) noexcept
    {
        double const f = std::clamp(static_cast<double>(cutoff), 20.0, highest);
        return std::tan((3.14159265359 * f) / sampleRate);
    }

    /** 1 / Q of the clamped Q. */
    static double dampingFor(float q) noexcept { return 1.0 / std::clamp(static_cast<double>(q), 0.25, 20.0); }

    void setCoefficients(double gain, double damping) noexcept
    {
        g = gain;
        k = damping;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    double damping() const noexcept { return k; }

    Outputs tick(double x) noexcept
    {
        double const v3 = x - ic2eq;
        double const v1 = ic1eq * a1 + v3 * a2;
        double const v2 = (ic2eq + ic1eq * a2) + v3 * a3;
        ic1eq = v1 * 2.0 - ic1eq;
        ic2eq = v2 * 2.0 - ic2eq;
        return {v1, v2};
    }

private:
    double ic1eq = 0.0;
    double ic2eq = 0.0;
    double g = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
};

} // namespace elem::nodes
