#pragma once

#include "engine/StereoView.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace revura
{

/** Writes the view (one channel when both of its pointers are the same, else two) to a new WAV
    file at path, replacing any file there. bits 24 writes 24-bit integers, 32 writes 32-bit
    floats, anything else 16-bit integers. Fails with "Failed to create WAV writer" or "Failed to
    write audio frames". Any thread. */
/** A WAV writer on a new file at path (replacing any file there), or null when the file cannot
    be opened. bits as for writeWavFile. Any thread. */
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& path, double sampleRate, unsigned numChannels, int bits);

juce::Result writeWavFile (const juce::File& path, StereoView view, double sampleRate, int bits);

} // namespace revura
