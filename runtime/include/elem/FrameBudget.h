#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

namespace elem
{

class FrameBudget;

/** Frames reserved from a FrameBudget (FrameBudget::reserve), given back when this goes. It owns
    them from the moment they are reserved: moved into the object they are for, they are given
    back also when allocating that object, or its memory, fails. */
class FrameReservation
{
public:
    FrameReservation(FrameReservation&& other) noexcept
        : budget(std::exchange(other.budget, nullptr)), frames(other.frames)
    {
    }
    ~FrameReservation();

    FrameReservation& operator=(FrameReservation&&) = delete;

private:
    friend class FrameBudget;
    FrameReservation(FrameBudget& budgetToUse, std::size_t reservedFrames) noexcept : budget(&budgetToUse), frames(reservedFrames) {}

    FrameBudget* budget; // null once moved from
    std::size_t frames;
};

/**
    The frames that one kind of a runtime's node memory may take together: its delay lines
    (RuntimeLimits::maxDelayLineFrames), its convolvers' impulse responses
    (RuntimeLimits::maxConvolutionFrames). An object's frames are reserved before it is
    allocated and given back when the reservation it holds goes (FrameReservation).

    Threads: reserve and release on the message thread (such objects are made there, and freed
    there or when their node is destroyed, never on the audio thread); atomic all the same, as an
    object may outlive a graph rebuild.
*/
class FrameBudget
{
public:
    void setLimit(std::size_t frames) noexcept { limit = frames; }

    /** Nothing, reserving nothing, when `frames` more would go beyond the limit. */
    std::optional<FrameReservation> reserve(std::size_t frames) noexcept
    {
        auto used = inUse.load();
        do
        {
            if (frames > limit || used > limit - frames)
                return std::nullopt;
        } while (! inUse.compare_exchange_weak(used, used + frames));
        return FrameReservation(*this, frames);
    }

    std::size_t used() const noexcept { return inUse.load(); }

private:
    friend class FrameReservation;
    void release(std::size_t frames) noexcept { inUse.fetch_sub(frames); }

    std::size_t limit = 0;
    std::atomic<std::size_t> inUse {0};
};

inline FrameReservation::~FrameReservation()
{
    if (budget != nullptr)
        budget->release(frames);
}

} // namespace elem
