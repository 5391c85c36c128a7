#pragma once

#include <cstddef>
#include <vector>

namespace revura
{

/** Audio owned in one vector, channel after channel (numFrames samples each), the layout a
    runtime's shared buffer (elem::AudioBufferResource) takes over without a copy: a long sound
    is decoded or converted straight into the buffer the runtime keeps. */
struct PlanarAudio
{
    std::vector<float> samples;
    std::size_t numChannels = 0;
    std::size_t numFrames = 0;

    PlanarAudio() = default;
    PlanarAudio (std::size_t channels, std::size_t frames) : samples (channels * frames, 0.0f), numChannels (channels), numFrames (frames) {}

    float* channel (std::size_t index) noexcept { return samples.data() + index * numFrames; }
    const float* channel (std::size_t index) const noexcept { return samples.data() + index * numFrames; }
};

} // namespace revura
