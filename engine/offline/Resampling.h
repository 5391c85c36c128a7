#pragma once

#include "engine/PlanarAudio.h"

#include <cstddef>
#include <memory>

namespace revura
{

/** Converts a sound to another rate piece by piece, straight into the audio it keeps, so that a
    long sound is never held at both rates: round(frames x targetRate / sourceRate) frames in
    the source's channel count (one or two), converted with libsoxr at its very-high quality. Equal rates
    copy the pieces as they come. Frames beyond that length are dropped; a source that gives
    fewer leaves silence at the end.

    Threads: any; one object is used by one thread.
*/
class RateConverter
{
public:
    /** Throws std::length_error when the converted sound would not fit a buffer. */
    RateConverter (double sourceRate, double targetRate, std::size_t numChannels, std::size_t sourceFrames);
    ~RateConverter();

    RateConverter (const RateConverter&) = delete;
    RateConverter& operator= (const RateConverter&) = delete;

    /** The next `count` frames of each channel (numChannels pointers). Throws std::runtime_error
        when the converter fails. */
    void push (const float* const* channels, std::size_t count);

    /** Converts what the converter still holds and hands the audio over; call once. */
    PlanarAudio finish();

    /** The length of the converted sound. */
    static std::size_t convertedFrames (double sourceRate, double targetRate, std::size_t sourceFrames);

private:
    struct Resampler;

    PlanarAudio converted;
    std::size_t written = 0;
    std::unique_ptr<Resampler> resampler; ///< none for equal rates
};

} // namespace revura
