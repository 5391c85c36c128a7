/*
 * Reads a stereo buffer at fractional frame positions through a precomputed table of interpolation
 * weights. At high read speeds it first halves the frame rate through a cascade of half-band
 * stages. Weights builds that table for one speed: rows + 1 rows of taps, one row per fractional
 * position, blended linearly at read time. setSource binds the buffers and a Weights, which must
 * outlive the binding, and empties every level's window. read then either weighs source frames
 * directly or calls ensure to fill the last level's ring, pulling frames up through copySource,
 * halve and store.
 */
#include "elem/DecimatingReader.h"

#include "elem/BesselI0.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>
#include <utility>

namespace elem
{
namespace
{
// Speeds are held to 1..maximumSpeed, so slower reading uses the table for speed 1, and a NaN or
// infinite speed reads at 1.
double held(double speed) noexcept { return std::isfinite(speed) ? std::clamp(speed, 1.0, DecimatingReader::maximumSpeed) : 1.0; }

/** Where frame `index` is kept in a ring of `size` (a power of 2) frames. */
std::size_t slot(std::int64_t index, std::int64_t size) noexcept { return static_cast<std::size_t>(index & (size - 1)); }

/** The dot product of n weights and frames, over eight sums so that no one chain of additions
    holds the loop up. */
[[gnu::always_inline]] inline float dot(float const* w, float const* x, std::size_t n) noexcept
{
    // Lane k sums the products at offsets k mod 8, so the result rounds differently from a plain
    // left-to-right sum.
    float sums[8] {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k)
            sums[k] += w[i + k] * x[i + k];
    for (; i < n; ++i)
        sums[0] += w[i] * x[i];
    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}
} // namespace

// Built on the first call, as a function-local static, and shared by every reader. Only odd
// offsets are stored, and halve applies each tap to an odd frame.
float const* DecimatingReader::sharedTaps()
{
    // A sinc of half the rate under a Kaiser window (beta 13) reaching 24 frames either side of
    // the centre (whose tap is 1/2; the other even ones are 0), scaled so that 0 Hz passes at 1.
    static auto const taps = [] {
        constexpr double beta = 13.0;
        constexpr double halfWidth = 2.0 * halfBandPairs;
        std::array<double, 2 * halfBandPairs> exact {};
        double sum = 0.0;
        for (std::size_t t = 0; t < exact.size(); ++t)
        {
            auto const n = 2.0 * static_cast<double>(t) - static_cast<double>(halfBandReach);
            auto const sinc = std::sin(std::numbers::pi * n / 2.0) / (std::numbers::pi * n);
            auto const r = n / halfWidth;
            exact[t] = sinc * besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
            sum += exact[t];
        }
        std::array<float, 2 * halfBandPairs> values {};
        for (std::size_t t = 0; t < values.size(); ++t)
            values[t] = static_cast<float>(exact[t] * 0.5 / sum);
        return values;
    }();
    return taps.data();
}

// Forces both one-time tables to be built here rather than on first use.
void DecimatingReader::prepare()
{
    SincInterpolator::prepare();
    sharedTaps();
}

DecimatingReader::DecimatingReader() : taps(sharedTaps()), weights(maximumTaps)
{
    static_assert((lastLevelFrames & (lastLevelFrames - 1)) == 0 && (stageFrames & (stageFrames - 1)) == 0, "rings are indexed by masking");
    // Every ring is twice its size because store writes each frame to both halves.
    for (std::size_t level = 0; level < maximumStages; ++level)
        for (auto* rings : {&levels[level].evens, &levels[level].odds})
            for (auto& ring : *rings)
                ring.assign(2 * static_cast<std::size_t>(stageFrames), 0.0f);
    for (auto& ring : lastLevel)
        ring.assign(2 * static_cast<std::size_t>(lastLevelFrames), 0.0f);
}

// Example: speed 10 reaches 1 stage at 4 and 2 at 8, then stops at 16, leaving 2.5 for the
// interpolator; speed 3.9 gets no stages.
int DecimatingReader::stagesFor(double speed) noexcept
{
    int stages = 0;
    while (stages < maximumStages && speed >= 4.0 * static_cast<double>(1 << stages))
        ++stages;
    return stages;
}

double DecimatingReader::workPerFrameRead(double speed) noexcept
{
    constexpr double perFrame = 240.0, perWeight = 2.0, perHalvedFrame = 100.0;
    auto const read = held(speed);
    auto const scale = static_cast<double>(1 << stagesFor(read));
    auto const weights = 2.0 * std::floor(16.0 * read / scale) + 3.0;
    auto const halvedFrames = read * (1.0 - 1.0 / scale);
    return perFrame + perWeight * weights + perHalvedFrame * halvedFrames;
}

namespace
{
constexpr double rowsPerCrossing = 1024.0;

SincInterpolator sincLeftFor(double speed, int stages) { return SincInterpolator(speed / static_cast<double>(1 << stages)); }

/** The weights a row holds at `speed` (for the frames from floor(-reach) to floor(reach) + 1
    re the position's), and how many rows there are. */
std::pair<std::size_t, std::size_t> tableShape(double speed, int stages) noexcept
{
    auto const reach = sincLeftFor(speed, stages).reach();
    // Example: reach 3.5 gives 3 - (-4) + 2 = 9 taps.
    auto const taps = static_cast<std::size_t>(std::floor(reach) - std::floor(-reach) + 2.0);
    // Example: speed 10 with 2 stages gives ceil(1024 x 4 / 10) = 410 rows.
    auto const rows = static_cast<std::size_t>(std::ceil(rowsPerCrossing * static_cast<double>(1 << stages) / speed));
    return {taps, rows};
}
} // namespace

DecimatingReader::Weights::Weights(double speed)
    : heldSpeed(held(speed)), stages(stagesFor(heldSpeed)), frameScale(static_cast<double>(1 << stages))
{
    SincInterpolator::prepare();
    auto const sinc = sincLeftFor(heldSpeed, stages);
    auto const reach = sinc.reach();
    first = static_cast<std::int64_t>(std::floor(-reach));
    std::tie(taps, rows) = tableShape(heldSpeed, stages);
    // The extra row lets read blend row r with row r + 1 even at r = rows - 1. The zero fill
    // leaves taps a row does not reach at 0.
    table.assign((rows + 1) * taps, 0.0f);
    std::vector<float> row(sinc.maximumTaps());
    for (std::size_t r = 0; r <= rows; ++r)
    {
        std::int64_t from = 0;
        constexpr auto unbounded = std::numeric_limits<std::int64_t>::max() / 4;
        // Row r holds the weights for fraction r / rows. The huge bounds keep weightsAt from
        // trimming a row, and `from` aligns each row on the common first offset.
        auto const count = sinc.weightsAt(static_cast<double>(r) / static_cast<double>(rows), -unbounded, unbounded, from, row.data());
        std::copy_n(row.data(), count, table.data() + r * taps + static_cast<std::size_t>(from - first));
    }
}

// The size Weights(speed) would allocate, found without building the table.
std::size_t DecimatingReader::Weights::bytesFor(double speed) noexcept
{
    auto const read = held(speed);
    auto const [taps, rows] = tableShape(read, stagesFor(read));
    return sizeof(float) * (rows + 1) * taps;
}

void DecimatingReader::setSource(float const* left, float const* right, std::int64_t frames, Weights const& weights) noexcept
{
    // Rebinding the same buffers and table keeps the filled levels; any change empties them.
    if (left == source[0] && right == source[1] && frames == sourceFrames && &weights == reading)
        return;
    source = {left, right};
    sourceFrames = std::max<std::int64_t>(frames, 0);
    reading = &weights;
    stages = weights.stages;
    reset();
}

void DecimatingReader::reset() noexcept
{
    // Only the windows are emptied: the ring contents stay, but with lo == hi none of them counts
    // as held.
    for (auto& level : levels)
        level.lo = level.hi = 0;
}

void DecimatingReader::read(double position, float& left, float& right) noexcept
{
    if (source[0] == nullptr || sourceFrames == 0 || reading == nullptr)
    {
        left = right = 0.0f;
        return;
    }
    auto const& table = *reading;
    // Rounded down without a call to floor (which the baseline instruction set lacks).
    auto const at = position * (1.0 / table.frameScale);
    auto whole = static_cast<std::int64_t>(at);
    whole -= static_cast<double>(whole) > at ? 1 : 0;
    // Example with 410 rows: at = 5.25 gives whole 5, step 102.5, row 102 and fraction 0.5. The
    // min keeps a step that rounds up to rows on the last row.
    auto const step = (at - static_cast<double>(whole)) * static_cast<double>(table.rows);
    auto const row = std::min(static_cast<std::size_t>(static_cast<std::int32_t>(step)), table.rows - 1);
    auto const fraction = static_cast<float>(step - static_cast<double>(row));
    auto const bankTaps = table.taps;
    float const* below = table.table.data() + row * bankTaps;
    float const* above = below + bankTaps;
    for (std::size_t t = 0; t < bankTaps; ++t)
        weights[t] = below[t] + (above[t] - below[t]) * fraction;

    auto const first = whole + table.first;
    if (stages == 0)
    {
        // Frames outside the stream are silent: only those within it are weighed.
        auto const from = std::max<std::int64_t>(first, 0);
        auto const to = std::min(first + static_cast<std::int64_t>(bankTaps), sourceFrames);
        auto const count = to > from ? static_cast<std::size_t>(to - from) : 0;
        auto const* w = weights.data() + (from - first);
        left = dot(w, source[0] + from, count);
        right = dot(w, source[1] + from, count);
        return;
    }
    // The halved frames reach a little beyond the stream's ends, where they fade to silence.
    ensure(stages, first, first + static_cast<std::int64_t>(bankTaps));
    // Because each frame is mirrored half a ring later, the bankTaps frames are read from slot
    // `kept` without wrapping.
    auto const kept = slot(first, lastLevelFrames);
    left = dot(weights.data(), lastLevel[0].data() + kept, bankTaps);
    right = dot(weights.data(), lastLevel[1].data() + kept, bankTaps);
}

void DecimatingReader::ensure(int levelNumber, std::int64_t from, std::int64_t to) noexcept
{
    auto& level = levels[static_cast<std::size_t>(levelNumber)];
    // Each level holds frames lo up to hi (exclusive); a request already inside that window
    // returns at once.
    if (from >= level.lo && to <= level.hi)
        return;
    auto const kept = levelNumber == stages ? lastLevelFrames : stageFrames;
    // A start before the window or past its end discards it, and filling restarts at `from`.
    if (from < level.lo || from > level.hi)
        level.lo = level.hi = from;
    // Reading goes on forwards: a whole run of frames at a time, as far as the level keeps from `from`.
    to = std::max(to, std::min(level.hi + chunkFrames, from + kept));
    while (level.hi < to)
    {
        auto const count = std::min(to - level.hi, chunkFrames);
        if (levelNumber == 0)
            copySource(level.hi, count);
        else
        {
            // Halved frame j needs the lower frames within halfBandReach of 2j, so the lower level
            // is filled first for the whole run.
            ensure(levelNumber - 1, 2 * level.hi - halfBandReach, 2 * (level.hi + count - 1) + halfBandReach + 1);
            halve(levelNumber, level.hi, count);
        }
        level.hi += count;
        // lo moves up so that the window never holds more than the ring keeps.
        level.lo = std::max(level.lo, level.hi - kept);
    }
}

void DecimatingReader::copySource(std::int64_t from, std::int64_t count) noexcept
{
    for (std::size_t c = 0; c < 2; ++c)
        for (auto frame = from; frame < from + count; ++frame)
            store(0, c, frame, frame >= 0 && frame < sourceFrames ? source[c][frame] : 0.0f);
}

void DecimatingReader::halve(int levelNumber, std::int64_t from, std::int64_t count) noexcept
{
    auto const& below = levels[static_cast<std::size_t>(levelNumber - 1)];
    auto const n = static_cast<std::size_t>(count);
    for (std::size_t c = 0; c < 2; ++c)
    {
        // Frame j is half of frame 2j below plus the taps on the odd frames 2j - 23 ... 2j + 23,
        // which are odds[j - 12] ... odds[j + 11]: a run of frames at a time, tap by tap.
        float const* evens = below.evens[c].data() + slot(from, stageFrames);
        // Odd frame 2k + 1 is kept at k, so starting halfBandPairs earlier lines tap t up with the
        // odd frame its offset needs.
        float const* odds = below.odds[c].data() + slot(from - halfBandPairs, stageFrames);
        float sums[chunkFrames];
        for (std::size_t u = 0; u < n; ++u)
            sums[u] = 0.5f * evens[u];
        // The taps go in the outer loop, so the inner loop runs over adjacent frames.
        for (std::size_t t = 0; t < 2 * halfBandPairs; ++t)
        {
            auto const tap = taps[t];
            for (std::size_t u = 0; u < n; ++u)
                sums[u] += tap * odds[t + u];
        }
        for (std::size_t u = 0; u < n; ++u)
            store(levelNumber, c, from + static_cast<std::int64_t>(u), sums[u]);
    }
}

void DecimatingReader::store(int levelNumber, std::size_t channel, std::int64_t frame, float value) noexcept
{
    // The last level has one ring per channel indexed by frame; the lower levels split frames by
    // parity, each half indexed by frame >> 1.
    if (levelNumber == stages)
    {
        auto const at = slot(frame, lastLevelFrames);
        // Each value is written twice, half a ring apart, so reads can run past the wrap point
        // contiguously.
        lastLevel[channel][at] = lastLevel[channel][at + static_cast<std::size_t>(lastLevelFrames)] = value;
        return;
    }
    auto& level = levels[static_cast<std::size_t>(levelNumber)];
    auto& split = (frame & 1) != 0 ? level.odds[channel] : level.evens[channel];
    auto const at = slot(frame >> 1, stageFrames);
    split[at] = split[at + static_cast<std::size_t>(stageFrames)] = value;
}

} // namespace elem
