#pragma once

#include "engine/StereoView.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace revura
{

/** A WAV writer on a new file and the file it writes, so that a failure to write the header
    or the last frames is seen rather than lost when the writer closes. */
struct WavFileWriter
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* file = nullptr; ///< owned by the writer

    explicit operator bool() const noexcept { return writer != nullptr; }

    /** Writes the header and everything buffered, then closes the file; false when any of it
        could not be written (a full disk, a file size limit). Call once. */
    bool finish();
};

/** A WAV writer on a new file at path (replacing any file there), or an empty one when the file
    cannot be opened. bits 24 writes 24-bit integers, 32 writes 32-bit floats, anything else
    16-bit integers. Any thread. */
WavFileWriter createWavWriter (const juce::File& path, double sampleRate, unsigned numChannels, int bits);

/** Writes the view (one channel when both of its pointers are the same, else two) to a new WAV
    file at path, replacing any file there; bits as for createWavWriter. Fails with "Failed to
    create WAV writer" or "Failed to write audio frames". Any thread. */
juce::Result writeWavFile (const juce::File& path, StereoView view, double sampleRate, int bits);

} // namespace revura
