// A stand-in for one plug-in module: its own copy of the runtime, bound to itself as our VST3
// modules are, with one entry point that plans transforms and checks what they compute.
#include "elem/RealFft.h"

#include <cmath>
#include <numbers>

/** Makes a RealFft of each power of two from 2^from to 2^to (in that order; each new to this
    module, so each is planned) and checks its transform of an impulse at sample 1; the number
    of sizes that were wrong. */
extern "C" __attribute__((visibility("default"))) int planAndCheckTransforms(int from, int to)
{
    int wrong = 0;
    for (int exponent = from; exponent != to + (to >= from ? 1 : -1); exponent += to >= from ? 1 : -1)
    {
        auto const n = std::size_t {1} << exponent;
        elem::RealFft const fft(n);
        elem::AlignedFloats time(n), re(fft.numBins()), im(fft.numBins());
        time[1] = 1.0f;
        fft.forward(time.data(), re.data(), im.data());
        for (std::size_t bin = 0; bin < fft.numBins(); ++bin)
        {
            auto const angle = -2.0 * std::numbers::pi * static_cast<double>(bin) / static_cast<double>(n);
            if (std::abs(re[bin] - std::cos(angle)) > 1e-3 || std::abs(im[bin] - std::sin(angle)) > 1e-3)
            {
                ++wrong;
                break;
            }
        }
    }
    return wrong;
}
