#pragma once

#include "elem/SincInterpolator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace elem
{

/**
    Band-limited reading of a stereo stream held in memory (frames outside [0, frames) silent)
    at a speed from 1 to maximumSpeed, with SincInterpolator's response at that speed but much
    less work per frame when the speed is high.

    Below a speed of 4 the stream is read with SincInterpolator's kernel directly. From 4 on,
    its rate is first halved (stagesFor) times by a half-band filter, each stage computing the
    frames it keeps, from the filter's symmetric taps (every other one is 0), until the speed
    left is 2 to 4; SincInterpolator reads that at the speed left. The half-band filter (47
    taps, Kaiser window, beta 13) passes up to 0.32 of its input's Nyquist frequency within
    5e-6 dB and holds 0.68 and up at least 126 dB down. What a stage folds down lands below
    0.32 only from its stopband; the rest lands above the band SincInterpolator keeps (its
    cut-off is 1/(2 x the speed left) <= 0.25 of the last stage's input, 0.31 with its
    roll-off), which removes it later. The response is SincInterpolator's at the whole speed,
    to about 1e-5 dB, with aliases and images about 115 dB down as there.

    The filters are centred (they read frames ahead as well as behind), so the rate-halved
    frames depend on the stream alone: a value read after any other read is the same. The last
    level keeps the last `lastLevelFrames` frames it computed (a stage below it, 256), so
    reading on forwards computes only new frames, a loop within that span (up to about 3,800
    frames of the stream at a speed of 4, 15,000 at 16) wraps without computing any again, and
    reading elsewhere (a seek, a longer loop wrapping) computes them afresh around the new
    place, from about 1,200 frames of the stream (which serve the next reads too).

    Each frame read weighs its frames with weights interpolated between two rows of a table
    made for the speed (Weights: about 36,000 of them, made on a message thread), so that a
    weight takes a few operations on neighbouring numbers rather than a look-up of its own.

    Threads: constructed on a message thread, which sizes every buffer (call prepare() there
    before the first read); then used by one audio thread at a time, without allocating.
*/
class DecimatingReader
{
public:
    static constexpr int maximumStages = 3;
    static constexpr double maximumSpeed = 32.0;
    static constexpr std::int64_t lastLevelFrames = 2048;

private:
    static constexpr std::size_t maximumTaps = 2 * 16 * 4 + 4;
    static constexpr std::int64_t stageFrames = 256; // what a level below the last keeps

public:
    /** The heap one reader takes (its buffers, sized when it is made). */
    static constexpr std::size_t heapBytes =
        sizeof(float) * (maximumTaps + 2 * 2 * static_cast<std::size_t>(lastLevelFrames) + maximumStages * 2 * 2 * 2 * static_cast<std::size_t>(stageFrames));

    /** SincInterpolator's weights for reading at one speed (held within 1 to maximumSpeed),
        tabulated: for the frames around a position 0, 1 / rows, ... 1 frame on, a row each (a
        position between two is weighed between their rows), as many rows as make a row's step
        1/1,024 of the kernel's zero crossing, as in SincInterpolator's own table, so that the
        weights are as exact as there. Made on a message thread (about 90 us, 140 KB), shared
        by the readers reading at that speed. */
    class Weights
    {
    public:
        explicit Weights(double speed);

        /** The heap Weights for `speed` take. */
        static std::size_t bytesFor(double speed) noexcept;

        double speed() const noexcept { return heldSpeed; }

    private:
        friend class DecimatingReader;

        double heldSpeed;
        int stages;
        double frameScale; // stream frames per frame of the last level
        std::size_t rows = 0, taps = 0;
        std::int64_t first = 0; // the frame a row's first weight weighs, re the position's
        std::vector<float> table;
    };

    /** Builds the shared tables (message thread; later calls do nothing). */
    static void prepare();

    DecimatingReader();

    /** The halvings of the rate used at `speed`: none below 4, then one per octave. */
    static int stagesFor(double speed) noexcept;

    /** The work one frame read at `speed` takes, in elem::work units (about a tenth of a
        nanosecond), measured: about 240 a frame, 2 a weight (32 x the speed left + 3 of them) and
        100 a frame of a halved rate (the speed x (1/2 + 1/4 + ...)): 310 just above a speed of 1,
        370 at 2, 570 at 4, 970 at 8, 1,770 at 16. */
    static double workPerFrameRead(double speed) noexcept;

    /** Reads `frames` frames of left and right (the same pointer for a one-channel stream) with
        `weights` (kept alive by the caller while reading) from now on; what was computed is
        forgotten when any of them differs from before. */
    void setSource(float const* left, float const* right, std::int64_t frames, Weights const& weights) noexcept;

    /** Forgets what was computed (the stream's contents may have changed). */
    void reset() noexcept;

    /** The stream's value at `position` (in its frames), both channels. */
    void read(double position, float& left, float& right) noexcept;

private:
    static constexpr int halfBandPairs = 12;                             // nonzero taps either side of the centre
    static constexpr std::int64_t halfBandReach = 2 * halfBandPairs - 1; // frames either side the filter reads
    static constexpr std::int64_t chunkFrames = 96;                      // halved at a time (their input fits a window)

    /** The frames [lo, hi) of the stream at one rate (level 0: the stream's own; level n: its
        rate halved n times). A level below the last keeps them split by parity (frame 2i of
        channel c at evens[c][i & mask], frame 2i + 1 at odds[c][i & mask], each again
        stageFrames later, so that any run of them is contiguous), which is how the next
        halving reads them; the last level keeps them in order, in `lastLevel`, likewise. */
    struct Level
    {
        std::array<std::vector<float>, 2> evens, odds;
        std::int64_t lo = 0, hi = 0;
    };

    void ensure(int level, std::int64_t from, std::int64_t to) noexcept;
    void copySource(std::int64_t from, std::int64_t count) noexcept;
    void halve(int level, std::int64_t from, std::int64_t count) noexcept;
    void store(int level, std::size_t channel, std::int64_t frame, float value) noexcept;
    static float const* sharedTaps();

    float const* taps; // the half-band's odd taps, from 23 frames before its centre to 23 after
    std::array<float const*, 2> source {};
    std::int64_t sourceFrames = 0;
    Weights const* reading = nullptr;
    int stages = 0;
    std::array<Level, maximumStages + 1> levels;
    std::array<std::vector<float>, 2> lastLevel;
    std::vector<float> weights;
};

} // namespace elem
