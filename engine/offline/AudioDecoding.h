#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <string>
#include <variant>

namespace revura
{

/** Audio decoded from a file's bytes: one or two channels at the file's own rate. */
struct DecodedSamples
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    /** The MP3 reader decoded it: its first 1,152 frames are the decoder's padding. */
    bool fromMp3 = false;
};

/** Decoded samples, or the text of what went wrong. */
using DecodedAudio = std::variant<DecodedSamples, std::string>;

/** Decodes a whole WAV, AIFF, FLAC, Ogg Vorbis or MP3 file held in memory (the first of those
    readers, in that order, that accepts the bytes) into at most two channels. The bytes are read
    in place, not copied. Any thread. */
DecodedAudio decodeAudioResource (const void* bytes, std::size_t size);

} // namespace revura
