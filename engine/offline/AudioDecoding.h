#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>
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

/** The most frames decoded from one file: 2^26 (about 25 minutes at 44.1 kHz, 512 MiB as two
    float channels). A file whose length (as its header claims it, and for WAV and AIFF as far
    as its bytes can hold) is longer is refused. */
inline constexpr std::int64_t maximumDecodedFrames = std::int64_t (1) << 26;

/** Decodes a whole WAV, AIFF, FLAC, Ogg Vorbis or MP3 file held in memory (the first of those
    readers, in that order, that accepts the bytes) into at most two channels. The bytes are read
    in place, not copied. The length of WAV and AIFF data is limited to what the bytes hold, so
    a header that claims more allocates nothing for it; files longer than maximumDecodedFrames
    are refused with "Audio data longer than the limit of 67108864 frames". Any thread. */
DecodedAudio decodeAudioResource (const void* bytes, std::size_t size);

} // namespace revura
