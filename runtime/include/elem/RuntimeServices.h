#pragma once

#include "elem/FrameBudget.h"
#include "elem/TapTable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace elem
{

/**
    The runtime's own sample clock, read by time-based nodes ("time", "metro").

    The host's user data is not a sample counter in this program, so the runtime counts itself:
    the audio thread reads now() during a block and advances it by the block length afterwards;
    the message thread may set it, which takes effect at the start of the next block.
*/
class SampleClock
{
public:
    /** Audio thread: the time of the first frame of the current block. */
    std::int64_t now() const noexcept { return current; }

    /** Audio thread, start of a block: takes a time set since the last block. */
    void beginBlock() noexcept
    {
        if (hasPending.exchange(false, std::memory_order_acquire))
            current = pending.load(std::memory_order_relaxed);
    }

    /** Audio thread, end of a block. */
    void advance(std::size_t numSamples) noexcept
    {
        current += static_cast<std::int64_t>(numSamples);
        ++blocks;
    }

    /** Audio thread: how many blocks were rendered before the current one (setting the time
        leaves it alone). */
    std::uint64_t blockNumber() const noexcept { return blocks; }

    /** Message thread. */
    void set(std::int64_t samples) noexcept
    {
        pending.store(samples, std::memory_order_relaxed);
        hasPending.store(true, std::memory_order_release);
    }

private:
    std::int64_t current = 0;
    std::uint64_t blocks = 0;
    std::atomic<std::int64_t> pending {0};
    std::atomic<bool> hasPending {false};
};

/**
    Runtime-owned state that built-in node types reach through their factories rather than
    through the block context. Outlives every node of its runtime.
*/
struct RuntimeServices
{
    SampleClock clock;
    TapTable taps;
    FrameBudget delayLineFrames;
    FrameBudget convolutionFrames;
    FrameBudget memoryBytes; // also charged by the two above, and by render sequences and stretchers
    FrameBudget work;        // work units per frame (WorkUnits.h): the committed graph, convolvers, stretchers
};

} // namespace elem
