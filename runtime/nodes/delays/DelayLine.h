#pragma once

#include "NodeSupport.h"

#include <vector>

namespace elem::nodes
{

/**
    A circular buffer of the last `capacity` written frames, made (zeroed) on the message thread
    and handed to a delay node's audio side, which alone reads and writes it from then on.
*/
class DelayLine
{
public:
    explicit DelayLine(std::size_t capacityInFrames) : frames(std::max<std::size_t>(capacityInFrames, 1), 0.0f) {}

    std::size_t capacity() const noexcept { return frames.size(); }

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
    std::vector<float> frames;
    std::size_t next = 0;
};

/** Largest delay line a `size` property may ask for: ten minutes at 192 kHz. */
inline constexpr double maxDelayFrames = 192000.0 * 600.0;

/** Reads a delay node's `size`: 5 when not a number, 6 when negative or beyond maxDelayFrames;
    otherwise publishes a new zeroed line of `size + extra` frames. */
inline int publishDelayLine(js::Value const& size, std::size_t extra, AudioThreadHandoff<DelayLine, DelayLine>& destination)
{
    if (! size.isNumber())
        return ReturnCode::InvalidPropertyType;
    auto const frames = size.getNumber();
    if (! (frames >= 0.0 && frames <= maxDelayFrames))
        return ReturnCode::InvalidPropertyValue;
    destination.publish(std::make_shared<DelayLine>(static_cast<std::size_t>(frames) + extra));
    return ReturnCode::Ok;
}

} // namespace elem::nodes
