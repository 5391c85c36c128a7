#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace elem::test
{

/** The amplitude of the partial at `hz` in x[from, to) of a stream at `sampleRate`, from a
    Hann-weighted projection (another partial a few bins away barely reaches it). */
inline double partialAmplitude(std::vector<float> const& x, std::size_t from, std::size_t to, double hz, double sampleRate)
{
    double re = 0.0, im = 0.0, weights = 0.0;
    auto const n = static_cast<double>(to - from);
    for (auto i = from; i < to; ++i)
    {
        auto const w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - from) / n);
        auto const angle = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate;
        re += w * x[i] * std::cos(angle);
        im += w * x[i] * std::sin(angle);
        weights += w;
    }
    return 2.0 * std::hypot(re, im) / weights;
}

} // namespace elem::test
