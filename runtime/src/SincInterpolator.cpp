#include "elem/SincInterpolator.h"

#include "elem/BesselI0.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace elem
{
namespace
{
/** sinc(x) under a Kaiser window (beta 12: the images a slow read leaves of a low tone, just
    below Nyquist, and the aliases a fast one folds down, stay about 115 dB down) over
    [-crossings, crossings], for x = i / resolution. */
template <std::size_t size>
std::array<float, size> makeTable(int crossings, int resolution)
{
    constexpr double beta = 12.0;
    auto const scale = 1.0 / besselI0(beta);
    std::array<float, size> values {};
    for (std::size_t i = 0; i < size; ++i)
    {
        auto const x = static_cast<double>(i) / resolution;
        auto const sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        auto const r = std::min(x / crossings, 1.0);
        auto const window = besselI0(beta * std::sqrt(1.0 - r * r)) * scale;
        values[i] = static_cast<float>(sinc * window);
    }
    return values;
}
} // namespace

float const* SincInterpolator::sharedTable()
{
    static auto const table = makeTable<tableSize>(crossings, resolution);
    return table.data();
}

void SincInterpolator::prepare() { sharedTable(); }

SincInterpolator::SincInterpolator(double speed) noexcept : table(sharedTable())
{
    auto const cutoff = std::isfinite(speed) && speed > 0.0 ? std::min(1.0, 1.0 / speed) : 1.0;
    reachFrames = static_cast<double>(crossings) / cutoff;
    pointsPerCrossing = cutoff * resolution;
    pointsPerFrame = static_cast<float>(pointsPerCrossing);
    gain = static_cast<float>(cutoff);
}

} // namespace elem
