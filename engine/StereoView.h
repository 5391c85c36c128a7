#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

namespace revura
{

/** Two channels of audio owned by someone else. A one-channel source shows the same pointer on
    both sides; such a view counts as one channel. */
struct StereoView
{
    const float* left = nullptr;
    const float* right = nullptr;
    std::size_t numFrames = 0;

    std::size_t numChannels() const noexcept { return left == right ? 1 : 2; }
};

/** A view of the buffer's first two channels; a one-channel buffer shows channel 0 twice and an
    empty buffer gives an empty view. */
inline StereoView stereoViewOf (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() == 0)
        return {};
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : left;
    return { left, right, static_cast<std::size_t> (buffer.getNumSamples()) };
}

} // namespace revura
