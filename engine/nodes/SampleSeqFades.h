#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace revura
{

/** The linear fade-in of a note entered in its middle: a gain rising from 0 to 1 over its
    length, applied to the note's first frames as they are played. Audio thread; allocates
    nothing. */
class NoteFadeIn
{
public:
    void start (std::size_t frames) noexcept
    {
        length = frames;
        done = 0;
    }

    /** Applies the next n frames of the fade (none once it is done). */
    void apply (float* left, float* right, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n && done < length; ++i, ++done)
        {
            const auto gain = static_cast<float> (static_cast<double> (done) / static_cast<double> (length));
            left[i] *= gain;
            right[i] *= gain;
        }
    }

private:
    std::size_t length = 0;
    std::size_t done = 0;
};

/** The gain of a linear fade-out of `length` frames, `played` frames in. */
inline float fadeOutGain (std::size_t played, std::size_t length) noexcept
{
    return static_cast<float> (1.0 - static_cast<double> (played) / static_cast<double> (length));
}

/**
    What is left of a fade-out that a newer one replaces: the old fade's next frames, rendered
    at once at their fade gains and ramped down to silence over a few milliseconds, then added
    to the output frame by frame. The old fade's voice (and its stretcher) is free at once, yet
    its sound ends without a step. A hand-over while one still plays adds to what is left of it.

    Threads: constructed on the message thread (its buffers sized); used on the audio thread,
    which never allocates.
*/
class FadeHandOver
{
public:
    static constexpr double rampSeconds = 0.005;

    explicit FadeHandOver (double sampleRate)
        : capacity (std::max<std::size_t> (static_cast<std::size_t> (rampSeconds * sampleRate), 1)), left (capacity, 0.0f), right (capacity, 0.0f)
    {
    }

    /** How many frames a hand-over ramps over. */
    std::size_t rampFrames() const noexcept { return capacity; }

    /** Starts a hand-over of `frames` frames (at most rampFrames()): what is left of the last
        one moves to the front, and add() then mixes the new frames in. */
    void begin (std::size_t frames) noexcept
    {
        const auto kept = length - played;
        std::copy (left.begin() + static_cast<std::ptrdiff_t> (played), left.begin() + static_cast<std::ptrdiff_t> (length), left.begin());
        std::copy (right.begin() + static_cast<std::ptrdiff_t> (played), right.begin() + static_cast<std::ptrdiff_t> (length), right.begin());
        std::fill (left.begin() + static_cast<std::ptrdiff_t> (kept), left.end(), 0.0f);
        std::fill (right.begin() + static_cast<std::ptrdiff_t> (kept), right.end(), 0.0f);
        ramp = std::min (frames, capacity);
        length = std::max (kept, ramp);
        played = 0;
    }

    /** Mixes in n frames of the old fade's sound from frame `offset` of the ramp, each at
        gain(offset + i) times the ramp's own gain, which falls to 0 at the ramp's end. */
    template <typename Gain>
    void add (const float* fromLeft, const float* fromRight, std::size_t offset, std::size_t n, Gain&& gain) noexcept
    {
        for (std::size_t i = 0; i < n && offset + i < ramp; ++i)
        {
            const auto at = offset + i;
            const auto g = gain (at) * static_cast<float> (1.0 - static_cast<double> (at + 1) / static_cast<double> (ramp));
            left[at] += fromLeft[i] * g;
            right[at] += fromRight[i] * g;
        }
    }

    /** Adds the next n frames of what was handed over to the outputs. */
    void addTo (float* outLeft, float* outRight, std::size_t n) noexcept
    {
        const auto count = std::min (n, length - played);
        for (std::size_t i = 0; i < count; ++i)
        {
            outLeft[i] += left[played + i];
            outRight[i] += right[played + i];
        }
        played += count;
    }

private:
    const std::size_t capacity;
    std::vector<float> left, right;
    std::size_t ramp = 0;   // frames of the latest hand-over
    std::size_t length = 0; // frames held
    std::size_t played = 0;
};

} // namespace revura
