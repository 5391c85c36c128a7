#include "AudioDecoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <exception>
#include <limits>
#include <memory>

namespace revura
{
namespace
{
struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool fromMp3 = false;
};

OpenedReader openReader (const void* bytes, std::size_t size)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::MP3AudioFormat mp3;
    const std::array<juce::AudioFormat*, 5> formats { &wav, &aiff, &flac, &ogg, &mp3 };

    for (auto* format : formats)
    {
        // The reader owns the stream once it accepts it; a refusing format deletes it.
        auto* stream = new juce::MemoryInputStream (bytes, size, false);
        if (auto* reader = format->createReaderFor (stream, true))
            return { std::unique_ptr<juce::AudioFormatReader> (reader), format == &mp3 };
    }
    return {};
}
} // namespace

DecodedAudio decodeAudioResource (const void* bytes, std::size_t size)
{
    try
    {
        auto opened = openReader (bytes, size);
        if (opened.reader == nullptr)
            return std::string ("Failed to create audio format reader for data");

        auto& reader = *opened.reader;
        // A header may claim any length; one that the buffer cannot index is not read.
        if (reader.lengthInSamples < 0 || reader.lengthInSamples > std::numeric_limits<int>::max() || reader.numChannels == 0)
            return std::string ("Failed to read into buffer");

        const auto channels = static_cast<int> (std::min (reader.numChannels, 2u));
        const auto frames = static_cast<int> (reader.lengthInSamples);
        DecodedSamples decoded;
        decoded.samples.setSize (channels, frames);
        if (! reader.read (&decoded.samples, 0, frames, 0, true, true))
            return std::string ("Failed to read into buffer");

        decoded.sampleRate = reader.sampleRate;
        decoded.fromMp3 = opened.fromMp3;
        return decoded;
    }
    catch (const std::exception& error)
    {
        return std::string ("Failed to decode audio data: ") + error.what();
    }
}

} // namespace revura
