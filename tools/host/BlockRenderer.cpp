/*
 * Plays a plugin instance block by block the way a host would. render prepares the instance, fills
 * each block's inputs with a continuous sine, adds arpeggio notes falling inside the block,
 * processes it, and copies the outputs into one buffer of the full length. writeWav stores such a
 * buffer on disk.
 */
#include "BlockRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <stdexcept>

namespace revura::host
{
namespace
{
constexpr double noteSpacingSeconds = 0.25;
// Notes are 0.25 s apart and last 0.2 s, so each note-off comes before the next note-on.
constexpr double noteLengthSeconds = 0.2;
constexpr std::array<int, 4> arpeggio { 60, 64, 67, 72 };
constexpr float inputLevel = 0.1f;
constexpr double inputFrequency = 220.0;

// Adds the notes that start or end inside [start, start + length) at their offsets.
int addNotes (juce::MidiBuffer& midi, int start, int length, double sampleRate)
{
    // At 44100 Hz, spacing is 11025 samples and noteLength is 8820.
    const auto spacing = static_cast<int> (noteSpacingSeconds * sampleRate);
    const auto noteLength = static_cast<int> (noteLengthSeconds * sampleRate);
    int added = 0;

    // Starts at the last note whose onset is at or before start, so a note begun in an earlier
    // block still gets its note-off. With the block [8704, 9216), note 0 has its on at 0, outside
    // the block, and its off at 8820, sent at offset 116.
    for (int note = start / spacing; note * spacing < start + length; ++note)
    {
        // Pitches cycle through the four arpeggio notes: note 5 plays arpeggio[1].
        const auto pitch = arpeggio[static_cast<std::size_t> (note) % arpeggio.size()];
        const auto on = note * spacing;
        const auto off = on + noteLength;
        if (on >= start && on < start + length)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, pitch, static_cast<juce::uint8> (100)), on - start);
            ++added;
        }
        if (off >= start && off < start + length)
        {
            midi.addEvent (juce::MidiMessage::noteOff (1, pitch), off - start);
            ++added;
        }
    }
    return added;
}
} // namespace

BlockRenderer::Result BlockRenderer::render (juce::AudioPluginInstance& instance, const Settings& settings)
{
    instance.prepareToPlay (settings.sampleRate, settings.blockSize);

    const auto inputs = instance.getTotalNumInputChannels();
    const auto outputs = instance.getTotalNumOutputChannels();
    // One buffer serves both as input and as output, so it needs the larger channel count, and at
    // least 1.
    juce::AudioBuffer<float> block (std::max ({ inputs, outputs, 1 }), settings.blockSize);

    Result result;
    result.output.setSize (std::max (outputs, 1), settings.totalSamples);
    result.output.clear();

    for (int start = 0; start < settings.totalSamples; start += settings.blockSize)
    {
        // The last block may be shorter. With 44100 samples in 512-sample blocks, there are 86
        // full blocks and one of 68, so blocks ends at 87.
        const auto length = std::min (settings.blockSize, settings.totalSamples - start);
        // Keeps no old samples and avoids reallocating when the last block shrinks.
        block.setSize (block.getNumChannels(), length, false, false, true);
        block.clear();

        for (int channel = 0; channel < inputs; ++channel)
            for (int i = 0; i < length; ++i)
                block.setSample (channel, i, inputLevel * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * inputFrequency * (start + i) / settings.sampleRate)));

        // A fresh buffer for each block, because event times are offsets from this block's start.
        juce::MidiBuffer midi;
        if (settings.withMidi)
            result.midiEventsSent += addNotes (midi, start, length, settings.sampleRate);

        // The instance processes in place, so its outputs are read back from block.
        instance.processBlock (block, midi);

        for (int channel = 0; channel < outputs; ++channel)
            result.output.copyFrom (channel, start, block, channel, 0, length);
        ++result.blocks;
    }

    instance.releaseResources();
    return result;
}

void BlockRenderer::writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // The old file is deleted because juce::FileOutputStream appends to an existing file.
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());

    juce::WavAudioFormat wav;
    // 24 bits per sample, no metadata and quality index 0.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), 24, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error ("cannot make a WAV writer for " + file.getFullPathName().toStdString());
    // Released only after the writer exists; if creation fails, the unique_ptr still deletes the
    // stream. The writer deletes it when it is destroyed at the end of this function.
    stream.release(); // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        throw std::runtime_error ("writing " + file.getFullPathName().toStdString() + " failed");
}

} // namespace revura::host
