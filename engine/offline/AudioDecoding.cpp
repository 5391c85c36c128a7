#include "AudioDecoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <exception>
#include <memory>

namespace revura
{
namespace
{
struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool fromMp3 = false;
    bool uncompressed = false; ///< WAV or AIFF: frames of a fixed size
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
            return { std::unique_ptr<juce::AudioFormatReader> (reader), format == &mp3, format == &wav || format == &aiff };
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
        if (reader.lengthInSamples < 0 || reader.numChannels == 0)
            return std::string ("Failed to read into buffer");

        // A header may claim any length. Uncompressed data cannot hold more frames than its
        // bytes, and no file is decoded beyond the limit, so a short file cannot make this
        // allocate what its header claims.
        auto length = reader.lengthInSamples;
        if (opened.uncompressed && reader.bitsPerSample >= 8)
            length = std::min<juce::int64> (length, static_cast<juce::int64> (size / (reader.numChannels * (reader.bitsPerSample / 8))));
        if (length > maximumDecodedFrames)
            return std::string ("Audio data longer than the limit of ") + std::to_string (maximumDecodedFrames) + " frames";

        const auto channels = static_cast<int> (std::min (reader.numChannels, 2u));
        const auto frames = static_cast<int> (length);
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
