#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

namespace elem
{

class FrameBudget;

/** Frames (or bytes) reserved from a FrameBudget (FrameBudget::reserve), given back when this goes. It owns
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
    What one kind of a runtime's node memory may take together, in its own unit: the frames of
    its delay lines (RuntimeLimits::maxDelayLineFrames), of its convolvers' impulse responses
    (RuntimeLimits::maxConvolutionFrames), or the bytes of all its memory
    (RuntimeLimits::maxMemoryBytes). An object's share is reserved before it is allocated and
    given back when the reservation it holds goes (FrameReservation). A budget may also charge
    each of its frames, as bytes, to the memory budget (chargeBytesTo): a reservation then
    holds both, or neither.

    Threads: reserve and release on the message thread (such objects are made there, and freed
    there or when their node is destroyed, never on the audio thread); atomic all the same, as an
    object may outlive a graph rebuild.
*/
class FrameBudget
{
public:
    void setLimit(std::size_t frames) noexcept { limit = frames; }

    /** Each frame reserved from now on also takes `bytesPerFrame` of `memory`. */
    void chargeBytesTo(FrameBudget& memory, std::size_t bytesPerFrame) noexcept
    {
        bytes = &memory;
        frameBytes = bytesPerFrame;
    }

    /** Nothing, reserving nothing, when `frames` more would go beyond the limit (here or in the
        memory budget it charges). */
    std::optional<FrameReservation> reserve(std::size_t frames) noexcept
    {
        if (! take(frames))
            return std::nullopt;
        if (bytes != nullptr && (frames > bytes->limit / std::max<std::size_t>(frameBytes, 1) || ! bytes->take(frames * frameBytes)))
        {
            inUse.fetch_sub(frames);
            return std::nullopt;
        }
        return FrameReservation(*this, frames);
    }

    std::size_t used() const noexcept { return inUse.load(); }

    /** Makes `held` (empty, or reserved here) hold `frames` instead, its own share counting as
        free; false, leaving it as it was, when they do not fit. For a budget that charges no
        other (chargeBytesTo). */
    bool replace(std::optional<FrameReservation>& held, std::size_t frames) noexcept
    {
        auto const before = held ? held->frames : 0;
        if (frames > before && ! take(frames - before))
            return false;
        if (frames < before)
            inUse.fetch_sub(before - frames);
        if (held)
            held->frames = frames;
        else
            held.emplace(FrameReservation(*this, frames));
        return true;
    }

private:
    friend class FrameReservation;

    bool take(std::size_t frames) noexcept
    {
        auto used = inUse.load();
        do
        {
            if (frames > limit || used > limit - frames)
                return false;
        } while (! inUse.compare_exchange_weak(used, used + frames));
        return true;
    }

    void release(std::size_t frames) noexcept
    {
        inUse.fetch_sub(frames);
        if (bytes != nullptr)
            bytes->inUse.fetch_sub(frames * frameBytes);
    }

    std::size_t limit = 0;
    std::atomic<std::size_t> inUse {0};
    FrameBudget* bytes = nullptr;
    std::size_t frameBytes = 0;
};

inline FrameReservation::~FrameReservation()
{
    if (budget != nullptr)
        budget->release(frames);
}

} // namespace elem
