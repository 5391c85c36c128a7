/*
 * Renders a voice's slice of a shared sample into two output channels, advancing the caller's
 * position. read first wraps the position into the loop, then picks one of three ways of producing
 * frames: silence, an exact copy, or interpolation through a decimating reader or a sinc
 * interpolator. copy and interpolate each stop at the end frame and fill the rest of the block
 * with zeros.
 */
#include "SampleVoiceSource.h"

#include "elem/SincInterpolator.h"

#include <algorithm>
#include <cmath>

namespace revura
{
void SampleVoiceSource::read (double& position, float* left, float* right, std::size_t n, elem::DecimatingReader* reader) const noexcept
{
    // Without audio, the block is silence and the position does not move.
    if (resource == nullptr || resource->numChannels() == 0)
    {
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }
    if (looping() && position >= static_cast<double> (loopEnd))
    {
        const auto span = static_cast<double> (loopEnd - loopStart);
        // Example: with a loop from 100 to 200, position 250 wraps to 100 + fmod(150, 100) = 150.
        position = static_cast<double> (loopStart) + std::fmod (position - static_cast<double> (loopStart), span);
    }
    // A whole-frame position at speed 1 needs no interpolation, so the frames are copied bit for
    // bit.
    if (speed == 1.0 && position == std::floor (position))
    {
        copy (position, left, right, n);
        return;
    }
    const float* sourceLeft = resource->channel (0);
    const float* sourceRight = resource->numChannels() > 1 ? resource->channel (1) : sourceLeft;
    if (reader != nullptr && weights != nullptr)
    {
        // The reader is pointed at this source on every call, with the weights for this source's
        // speed.
        reader->setSource (sourceLeft, sourceRight, static_cast<std::int64_t> (resource->numFrames()), *weights);
        interpolate (position, left, right, n, [reader] (double at, float& outLeft, float& outRight) { reader->read (at, outLeft, outRight); });
        return;
    }
    const auto lastFrame = static_cast<std::int64_t> (resource->numFrames()) - 1;
    const elem::SincInterpolator interpolator (speed);
    interpolate (position, left, right, n, [&] (double at, float& outLeft, float& outRight) {
        float sumLeft = 0.0f, sumRight = 0.0f;
        // Taps are limited to frames 0 through lastFrame, so reads near either edge stay inside
        // the buffer.
        interpolator.forEachTap (at, 0, lastFrame, [&] (std::int64_t k, float weight) {
            sumLeft += weight * sourceLeft[k];
            sumRight += weight * sourceRight[k];
        });
        outLeft = sumLeft;
        outRight = sumRight;
    });
}

void SampleVoiceSource::copy (double& position, float* left, float* right, std::size_t n) const noexcept
{
    const float* sourceLeft = resource->channel (0);
    const float* sourceRight = resource->numChannels() > 1 ? resource->channel (1) : sourceLeft;
    auto at = static_cast<std::size_t> (position);
    std::size_t done = 0;
    while (done < n)
    {
        // Before loopEnd a copy runs up to the loop's end; otherwise it runs to the end frame.
        const auto stop = looping() && at < loopEnd ? loopEnd : end;
        // A position at or past the stop gives a count of 0, which ends the loop below unless a
        // wrap applies.
        const auto count = std::min (n - done, stop > at ? stop - at : 0);
        std::copy_n (sourceLeft + at, count, left + done);
        std::copy_n (sourceRight + at, count, right + done);
        at += count;
        done += count;
        // Reaching loopEnd jumps back to loopStart, so the copy continues across the wrap within
        // one call.
        if (looping() && at == loopEnd)
            at = loopStart;
        else if (count == 0)
            break;
    }
    std::fill (left + done, left + n, 0.0f);
    std::fill (right + done, right + n, 0.0f);
    position = static_cast<double> (at);
}

template <typename ReadAt>
void SampleVoiceSource::interpolate (double& position, float* left, float* right, std::size_t n, ReadAt&& readAt) const noexcept
{
    std::size_t i = 0;
    for (; i < n; ++i)
    {
        if (looping() && position >= static_cast<double> (loopEnd))
            position = static_cast<double> (loopStart) + std::fmod (position - static_cast<double> (loopStart), static_cast<double> (loopEnd - loopStart));
        // Past the end, the rest of the block is silence and the position stays where it stopped.
        if (position >= static_cast<double> (end))
            break;
        readAt (position, left[i], right[i]);
        position += speed;
    }
    std::fill (left + i, left + n, 0.0f);
    std::fill (right + i, right + n, 0.0f);
}

} // namespace revura
