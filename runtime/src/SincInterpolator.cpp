#include "elem/SincInterpolator.h"

#include <array>
#include <numbers>

namespace elem
{
namespace
{
/** sinc(x) under a Blackman window over [-crossings, crossings], for x = i / resolution. */
template <std::size_t size>
std::array<float, size> makeTable(int crossings, int resolution)
{
    std::array<float, size> values {};
    for (std::size_t i = 0; i < size; ++i)
    {
        auto const x = static_cast<double>(i) / resolution;
        auto const sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        auto const w = 0.5 + 0.5 * x / crossings; // 0.5 at the centre, 1 at the edge
        auto const window = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * w) + 0.08 * std::cos(4.0 * std::numbers::pi * w);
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
