#pragma once

namespace elem::nodes
{

/**
    The core of the topology-preserving-transform state variable filter shared by "svf" and
    "svfshelf": set the prewarped gain g = tan(pi fc / sr) and damping k, then tick once per
    frame for the band-pass (v1) and low-pass (v2) states. Double precision throughout, as in
    the reference.
*/
class TptStateVariable
{
public:
    struct Outputs
    {
        double v1;
        double v2;
    };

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
        double const v1 = a1 * ic1eq + a2 * v3;
        double const v2 = ic2eq + a2 * ic1eq + a3 * v3;
        ic1eq = 2.0 * v1 - ic1eq;
        ic2eq = 2.0 * v2 - ic2eq;
        return {v1, v2};
    }

private:
    double ic1eq = 0.0;
    double ic2eq = 0.0;
    double g = 0.0, k = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
};

} // namespace elem::nodes
