#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <string>

namespace revura::test
{

/** A fresh folder under the temporary directory, deleted with its files at destruction. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();

    juce::File file (const std::string& name) const { return folder.getChildFile (name); }
    std::string path (const std::string& name) const { return file (name).getFullPathName().toStdString(); }

    juce::File folder;
};

/** A WAV file read back whole; numChannels 0 when it cannot be read. */
struct ReadBack
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
};

ReadBack readWav (const juce::File& file);

/** Writes channels x frames of a constant (or of the generator, per channel and frame) with the
    given format, so decoders have real files to read. */
void writeTestFile (juce::AudioFormat& format, const juce::File& file, double sampleRate, int channels, int frames,
                    const std::function<float (int channel, int frame)>& sample, int bits = 16);

/** A 16-bit stereo WAV file at 44.1 kHz of that many frames of silence, sparse: only its header
    takes room on disk, so a sound of any length costs nothing to make. */
juce::File writeSparseWav (const juce::File& file, std::uint32_t frames);

/** A file of `size` bytes that starts with `head` and holds zeros after it, sparse: a file of
    gigabytes takes no room on disk. */
juce::File writeSparseFile (const juce::File& file, const std::string& head, std::uintmax_t size);

/** A FLAC stream header claiming `frames` frames of 16-bit stereo at 44.1 kHz, nothing after it. */
std::string flacHeader (std::uint64_t frames);

} // namespace revura::test
