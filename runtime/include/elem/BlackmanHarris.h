#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace elem
{

/** The symmetric four-term Blackman-Harris window of `size` points (at least 2), computed in
    double precision: the analysis window of the spectrum nodes. */
inline std::vector<float> blackmanHarrisWindow(std::size_t size)
{
    std::vector<float> w(size);
    auto const last = static_cast<double>(size - 1);
    for (std::size_t i = 0; i < size; ++i)
    {
        auto const x = 2.0 * std::numbers::pi * static_cast<double>(i) / last;
        w[i] = static_cast<float>(0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x));
    }
    return w;
}

} // namespace elem
