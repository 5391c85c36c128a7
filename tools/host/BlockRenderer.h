#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace revura::host
{

/** Drives an instance the way a host's audio callback would: prepares it, feeds a quiet sine
    into its inputs and a short arpeggio of notes into its MIDI input, block by block, and keeps
    what it produced.
*/
class BlockRenderer
{
public:
    struct Settings
    {
        double sampleRate = 44100.0;
        int blockSize = 512;
        int totalSamples = 44100;
        bool withMidi = true;
    };

    struct Result
    {
        juce::AudioBuffer<float> output;
        int blocks = 0;
        int midiEventsSent = 0;
    };

    static Result render (juce::AudioPluginInstance& instance, const Settings& settings);

    /** Writes the audio as a 24-bit WAV file. */
    static void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);
};

} // namespace revura::host
