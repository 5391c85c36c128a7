#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace elem
{

/**
    Band-limited reading of a stream at any speed: a sinc under a Kaiser window over 16 zero
    crossings either side, whose cut-off is min(1, 1 / speed) of the source's Nyquist frequency
    (the kernel widening to match), so that reading faster folds no high frequencies down and
    reading slower leaves no images (both stay about 115 dB down); the response rolls off from
    about 0.75 of the cut-off to it.

    The kernel comes from one table shared by the program, built by prepare().

    Threads: prepare() once on a message thread before the first use on an audio thread; an
    interpolator is a few numbers, made and used on any thread without allocating.
*/
class SincInterpolator
{
public:
    static constexpr int crossings = 16;

    /** Builds the shared kernel table (message thread; later calls do nothing). */
    static void prepare();

    /** For reading `speed` source frames per frame read (not finite or not above 0: 1). */
    explicit SincInterpolator(double speed = 1.0) noexcept;

    /** How far (in source frames) either side of a position the taps reach. */
    double reach() const noexcept { return reachFrames; }

    /** The most taps one position can have. */
    std::size_t maximumTaps() const noexcept { return static_cast<std::size_t>(2.0 * reachFrames) + 2; }

    /** Calls tap(k, weight) for every source frame k in [lowest, highest] that the kernel
        centred on `position` reaches; the weighted sum of those frames is the stream's value
        there. */
    template <typename Tap>
    void forEachTap(double position, std::int64_t lowest, std::int64_t highest, Tap&& tap) const noexcept
    {
        auto const first = std::max(static_cast<std::int64_t>(std::floor(position - reachFrames)) + 1, lowest);
        auto const last = std::min(static_cast<std::int64_t>(std::floor(position + reachFrames)), highest);
        // The kernel's argument in table points, stepped in single precision from the first tap.
        auto point = static_cast<float>((static_cast<double>(first) - position) * pointsPerCrossing);
        for (auto k = first; k <= last; ++k, point += pointsPerFrame)
            tap(k, gain * at(std::abs(point)));
    }

    /** The weights forEachTap gives the frames it reaches around `position` within [lowest,
        highest], into weights (room for maximumTaps()), each computed on its own rather than
        stepped from the first (equal up to rounding), for tables made once. Returns how many
        were written; `first` is the frame the first weighs. */
    std::size_t weightsAt(double position, std::int64_t lowest, std::int64_t highest, std::int64_t& first, float* weights) const noexcept
    {
        first = std::max(static_cast<std::int64_t>(std::floor(position - reachFrames)) + 1, lowest);
        auto const last = std::min(static_cast<std::int64_t>(std::floor(position + reachFrames)), highest);
        if (last < first)
            return 0;
        auto const count = static_cast<std::size_t>(last - first + 1);
        auto const start = (static_cast<double>(first) - position) * pointsPerCrossing;
        for (std::size_t i = 0; i < count; ++i)
            weights[i] = gain * at(std::abs(static_cast<float>(start + static_cast<double>(i) * pointsPerCrossing)));
        return count;
    }

    /** The value at `position` of every channel of a multichannel ring (frame k of channel c at
        rings[c][k & mask]; frames outside [lowest, highest] silent) into values[c], for the
        values.size() channels. */
    template <typename Rings, typename Values>
    void readRings(double position, std::int64_t lowest, std::int64_t highest, Rings const& rings, std::size_t mask, Values& values) const noexcept
    {
        std::fill(values.begin(), values.end(), 0.0f);
        forEachTap(position, lowest, highest, [&](std::int64_t k, float weight) {
            auto const at = static_cast<std::size_t>(k) & mask;
            for (std::size_t c = 0; c < values.size(); ++c)
                values[c] += weight * rings[c][at];
        });
    }

private:
    static constexpr int resolution = 1024; // table points per zero crossing

    /** The kernel `point` table points from its centre (not negative); 0 beyond its edge. */
    float at(float point) const noexcept
    {
        auto const index = static_cast<std::size_t>(point);
        if (index + 1 >= tableSize)
            return 0.0f;
        auto const fraction = point - static_cast<float>(index);
        return table[index] + (table[index + 1] - table[index]) * fraction;
    }

    static constexpr std::size_t tableSize = crossings * resolution + 2;
    static float const* sharedTable();

    float const* table;
    double reachFrames;
    double pointsPerCrossing;
    float pointsPerFrame;
    float gain;
};

} // namespace elem
