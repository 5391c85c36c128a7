#pragma once

#include "engine/StereoView.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace revura
{

/** The view's audio at another rate, as a new buffer with the view's channel count (1 or 2) and
    round(frames x targetRate / sourceRate) frames, converted with libsoxr at its very-high
    quality. Equal rates give a copy; an empty view gives an empty buffer. Any thread. */
juce::AudioBuffer<float> resampleAudio (StereoView view, double sourceRate, double targetRate);

} // namespace revura
