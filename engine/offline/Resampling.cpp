/*
 * Converts planar float audio of up to two channels from one sample rate to another with libsoxr
 * at very high quality, into one buffer sized up front. The constructor computes the target length
 * with convertedFrames and creates a Resampler only when the rates differ and there is something
 * to write. push() then takes source frames over any number of calls, and finish() drains soxr's
 * buffered tail and returns the buffer. Equal rates use a plain copy, and soxr is never given room
 * beyond the precomputed length.
 */
#include "Resampling.h"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace revura
{
namespace
{
bool sameRate (double sourceRate, double targetRate)
{
    // Rates count as equal only when their ratio differs from 1 by less than one double epsilon.
    return std::abs (targetRate / sourceRate - 1.0) < std::numeric_limits<double>::epsilon();
}
} // namespace

struct RateConverter::Resampler
{
    Resampler (double sourceRate, double targetRate, std::size_t numChannels)
    {
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        soxr_error_t error = nullptr;
        state = soxr_create (sourceRate, targetRate, static_cast<unsigned> (numChannels), &error, &io, &quality, nullptr);
        if (error != nullptr)
            throw std::runtime_error (std::string ("Resampling failed: ") + error);
    }

    ~Resampler() { soxr_delete (state); }

    soxr_t state = nullptr;
};

std::size_t RateConverter::convertedFrames (double sourceRate, double targetRate, std::size_t sourceFrames)
{
    if (sameRate (sourceRate, targetRate))
        return sourceFrames;
    // Example: 1000 frames from 48,000 to 44,100 Hz give round(918.75) = 919.
    const auto frames = std::round (static_cast<double> (sourceFrames) * (targetRate / sourceRate));
    // A NaN or negative result, or one beyond int range, throws; the decoder turns the exception
    // into a failure text.
    if (! (frames >= 0.0) || frames > static_cast<double> (std::numeric_limits<int>::max()))
        throw std::length_error ("Resampled audio does not fit a buffer");
    return static_cast<std::size_t> (frames);
}

RateConverter::RateConverter (double sourceRate, double targetRate, std::size_t numChannels, std::size_t sourceFrames)
    : converted (numChannels, convertedFrames (sourceRate, targetRate, sourceFrames))
{
    // The push and finish loops hold channel pointers in two-element arrays, so more channels are
    // refused.
    if (numChannels > 2)
        throw std::invalid_argument ("At most two channels are converted");
    // With no resampler, push() copies and finish() returns the buffer as it stands.
    if (! sameRate (sourceRate, targetRate) && numChannels > 0 && converted.numFrames > 0)
        resampler = std::make_unique<Resampler> (sourceRate, targetRate, numChannels);
}

RateConverter::~RateConverter() = default;

void RateConverter::push (const float* const* channels, std::size_t count)
{
    if (resampler == nullptr)
    {
        // Frames beyond the precomputed length are discarded.
        const auto copied = std::min (count, converted.numFrames - written);
        for (std::size_t c = 0; c < converted.numChannels; ++c)
            std::copy_n (channels[c], copied, converted.channel (c) + written);
        written += copied;
        return;
    }

    // Split channels: soxr reads and writes through arrays of channel pointers.
    std::size_t consumed = 0;
    // soxr may take only part of the input per call, so the loop repeats with advanced pointers.
    // It stops when a call neither uses input nor makes output, so a full soxr cannot spin
    // forever.
    while (consumed < count && written < converted.numFrames)
    {
        std::array<const float*, 2> input {};
        std::array<float*, 2> output {};
        for (std::size_t c = 0; c < converted.numChannels; ++c)
        {
            input[c] = channels[c] + consumed;
            output[c] = converted.channel (c) + written;
        }
        std::size_t used = 0, made = 0;
        if (const auto error = soxr_process (resampler->state, input.data(), count - consumed, &used, output.data(), converted.numFrames - written, &made))
            throw std::runtime_error (std::string ("Resampling failed: ") + error);
        consumed += used;
        written += made;
        if (used == 0 && made == 0)
            break;
    }
}

PlanarAudio RateConverter::finish()
{
    while (resampler != nullptr && written < converted.numFrames)
    {
        std::array<float*, 2> output {};
        for (std::size_t c = 0; c < converted.numChannels; ++c)
            output[c] = converted.channel (c) + written;
        std::size_t made = 0;
        // A null input tells soxr that the input has ended, so it flushes the samples it still
        // holds.
        if (const auto error = soxr_process (resampler->state, nullptr, 0, nullptr, output.data(), converted.numFrames - written, &made))
            throw std::runtime_error (std::string ("Resampling failed: ") + error);
        if (made == 0)
            break;
        written += made;
    }
    // Destroying the resampler here frees soxr's state before the buffer is handed out.
    resampler.reset();
    return std::move (converted);
}

} // namespace revura
