#pragma once

#include <atomic>
#include <cstddef>

namespace elem
{

/**
    The frames that one kind of a runtime's node memory may take together: its delay lines
    (RuntimeLimits::maxDelayLineFrames), its convolvers' impulse responses
    (RuntimeLimits::maxConvolutionFrames). An object reserves its frames before it is allocated
    and gives them back when it is freed (FrameReservation).

    Threads: reserve and release on the message thread (such objects are made there, and freed
    there or when their node is destroyed, never on the audio thread); atomic all the same, as an
    object may outlive a graph rebuild.
*/
class FrameBudget
{
public:
    void setLimit(std::size_t frames) noexcept { limit = frames; }

    /** False, reserving nothing, when `frames` more would go beyond the limit. */
    bool reserve(std::size_t frames) noexcept
    {
        auto used = inUse.load();
        do
        {
            if (frames > limit || used > limit - frames)
                return false;
        } while (! inUse.compare_exchange_weak(used, used + frames));
        return true;
    }

    void release(std::size_t frames) noexcept { inUse.fetch_sub(frames); }

    std::size_t used() const noexcept { return inUse.load(); }

private:
    std::size_t limit = 0;
    std::atomic<std::size_t> inUse {0};
};

/** Frames reserved from a FrameBudget for as long as this lives: a member of the object they
    are for, placed before the memory it allocates, so that they are given back also when
    allocating fails. */
class FrameReservation
{
public:
    FrameReservation(FrameBudget& budgetToUse, std::size_t reservedFrames) noexcept : budget(budgetToUse), frames(reservedFrames) {}
    ~FrameReservation() { budget.release(frames); }

    FrameReservation(FrameReservation const&) = delete;
    FrameReservation& operator=(FrameReservation const&) = delete;

private:
    FrameBudget& budget;
    std::size_t frames;
};

} // namespace elem
