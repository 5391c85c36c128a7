#include "Resampling.h"

#include <soxr.h>

#include <algorithm>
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
    return std::abs (targetRate / sourceRate - 1.0) < std::numeric_limits<double>::epsilon();
}
} // namespace

PlanarAudio resampleAudio (StereoView view, double sourceRate, double targetRate)
{
    const auto channels = view.numChannels();
    const float* sources[] = { view.left, view.right };

    if (sameRate (sourceRate, targetRate))
    {
        PlanarAudio copy (channels, view.numFrames);
        for (std::size_t c = 0; c < channels; ++c)
            std::copy_n (sources[c], view.numFrames, copy.channel (c));
        return copy;
    }

    const auto targetFrames = std::round (static_cast<double> (view.numFrames) * (targetRate / sourceRate));
    if (! (targetFrames >= 0.0) || targetFrames > static_cast<double> (std::numeric_limits<int>::max()))
        throw std::length_error ("Resampled audio does not fit a buffer");

    PlanarAudio result (channels, static_cast<std::size_t> (targetFrames));
    if (view.numFrames == 0 || result.numFrames == 0)
        return result;

    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    // Split channels: soxr reads and writes through arrays of channel pointers.
    float* output[] = { result.channel (0), result.channel (channels - 1) };
    std::size_t done = 0;
    const auto error = soxr_oneshot (sourceRate, targetRate, static_cast<unsigned> (channels),
                                     sources, view.numFrames, nullptr,
                                     output, result.numFrames, &done,
                                     &io, &quality, nullptr);
    if (error != nullptr)
        throw std::runtime_error (std::string ("Resampling failed: ") + error);
    return result;
}

PlanarAudio atSampleRate (PlanarAudio decoded, double sourceRate, double targetRate)
{
    if (sameRate (sourceRate, targetRate))
        return decoded;
    return resampleAudio (decoded.view(), sourceRate, targetRate);
}

} // namespace revura
