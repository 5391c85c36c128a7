#include "Resampling.h"

#include <soxr.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace revura
{

juce::AudioBuffer<float> resampleAudio (StereoView view, double sourceRate, double targetRate)
{
    const auto channels = static_cast<int> (view.numChannels());
    const auto ratio = targetRate / sourceRate;

    if (std::abs (ratio - 1.0) < std::numeric_limits<double>::epsilon())
    {
        juce::AudioBuffer<float> copy (channels, static_cast<int> (view.numFrames));
        const float* sources[] = { view.left, view.right };
        for (int c = 0; c < channels; ++c)
            copy.copyFrom (c, 0, sources[c], static_cast<int> (view.numFrames));
        return copy;
    }

    const auto targetFrames = std::round (static_cast<double> (view.numFrames) * ratio);
    if (! (targetFrames >= 0.0) || targetFrames > std::numeric_limits<int>::max())
        throw std::length_error ("Resampled audio does not fit a buffer");

    juce::AudioBuffer<float> result (channels, static_cast<int> (targetFrames));
    result.clear();
    if (view.numFrames == 0 || result.getNumSamples() == 0)
        return result;

    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    // Split channels: soxr reads and writes through arrays of channel pointers.
    const float* input[] = { view.left, view.right };
    float* output[] = { result.getWritePointer (0), result.getWritePointer (channels - 1) };
    std::size_t done = 0;
    const auto error = soxr_oneshot (sourceRate, targetRate, static_cast<unsigned> (channels),
                                     input, view.numFrames, nullptr,
                                     output, static_cast<std::size_t> (result.getNumSamples()), &done,
                                     &io, &quality, nullptr);
    if (error != nullptr)
        throw std::runtime_error (std::string ("Resampling failed: ") + error);
    return result;
}

} // namespace revura
