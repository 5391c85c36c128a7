#pragma once

#include "NodeSupport.h"
#include "elem/FrameBudget.h"
#include "elem/RuntimeServices.h"

#include <cmath>
#include <memory>
#include <vector>

namespace elem::nodes
{

/**
    A circular buffer of the last `capacity` written frames, made (zeroed) on the message thread
    and handed to a delay node's audio side, which alone reads and writes it from then on. Its
    frames count against the runtime's delay-line budget for as long as it lives.
*/
class DelayLine
{
public:
    /** A line of `capacity` frames (0 makes a line that holds nothing: neither read nor write
        it), or null when the budget has no room left for it: nothing is allocated then. */
    static std::shared_ptr<DelayLine> make(std::size_t capacity, FrameBudget& budget)
    {
        auto reservation = budget.reserve(capacity);
        if (! reservation)
            return nullptr;
        return std::shared_ptr<DelayLine>(new DelayLine(capacity, std::move(*reservation)));
    }

    std::size_t capacity() const noexcept { return frames.size(); }

    /** The slot the next write goes to: it holds the frame written capacity() writes ago. */
    std::size_t writeIndex() const noexcept { return next; }

    /** The frame in slot `index` (below capacity()). */
    float slot(std::size_t index) const noexcept { return frames[index]; }

    /** The frame written `age` writes ago (1 = the latest); age is at most capacity(). */
    float written(std::size_t age) const noexcept
    {
        return frames[(next + frames.size() - age) % frames.size()];
    }

    void write(float x) noexcept
    {
        frames[next] = x;
        next = next + 1 == frames.size() ? 0 : next + 1;
    }

private:
    DelayLine(std::size_t capacity, FrameReservation framesHeld) : reservation(std::move(framesHeld)), frames(capacity, 0.0f) {}

    FrameReservation reservation; // first: given back also when allocating the frames fails
    std::vector<float> frames;
    std::size_t next = 0;
};

/** Largest delay line a `size` property may ask for: ten minutes at 192 kHz. */
inline constexpr double maxDelayFrames = 192000.0 * 600.0;

/** Reads a delay node's `size`, taken toward zero (so -0.5 is 0): 5 when not a number, 6 when
    negative or beyond maxDelayFrames, 9 when the runtime's delay lines would together go beyond
    its budget; otherwise publishes a new zeroed line of `size` frames. */
inline int publishDelayLine(js::Value const& size, FrameBudget& budget, AudioThreadHandoff<DelayLine, DelayLine>& destination)
{
    if (! size.isNumber())
        return ReturnCode::InvalidPropertyType;
    auto const frames = std::trunc(size.getNumber());
    if (! (frames >= 0.0 && frames <= maxDelayFrames))
        return ReturnCode::InvalidPropertyValue;
    auto line = DelayLine::make(static_cast<std::size_t>(frames), budget);
    if (line == nullptr)
        return ReturnCode::LimitExceeded;
    destination.publish(std::move(line));
    return ReturnCode::Ok;
}

} // namespace elem::nodes
