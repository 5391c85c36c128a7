#include "AudioDecoding.h"

#include "engine/offline/Resampling.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

namespace revura
{
namespace
{
constexpr int framesPerChunk = 1 << 16;
constexpr juce::int64 mp3DecoderPadding = 1152;

/** A regular file as a stream, read at the position asked for. */
class RegularFileStream : public juce::InputStream
{
public:
    explicit RegularFileStream (files::RegularFile fileIn) : file (std::move (fileIn)) {}

    juce::int64 getTotalLength() override { return static_cast<juce::int64> (file.size()); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = std::clamp<juce::int64> (newPosition, 0, getTotalLength());
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        std::error_code error;
        const auto done = file.readAt (destination, static_cast<std::size_t> (std::max (maxBytes, 0)), static_cast<std::uint64_t> (position), error);
        if (done < 0)
            return -1;
        position += done;
        return static_cast<int> (done);
    }

private:
    files::RegularFile file;
    juce::int64 position = 0;
};

struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool fromMp3 = false;
    bool uncompressed = false; ///< WAV or AIFF: frames of a fixed size
};

OpenedReader openReader (juce::InputStream& source)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::MP3AudioFormat mp3;
    const std::array<juce::AudioFormat*, 5> formats { &wav, &aiff, &flac, &ogg, &mp3 };

    for (auto* format : formats)
    {
        // Each format reads the source from its start through a view of its own, which the
        // reader owns once it accepts it; a refusing format deletes it.
        auto* view = new juce::SubregionStream (&source, 0, -1, false);
        if (auto* reader = format->createReaderFor (view, true))
            return { std::unique_ptr<juce::AudioFormatReader> (reader), format == &mp3, format == &wav || format == &aiff };
    }
    return {};
}
} // namespace

DecodedAudio decodeAudioResource (juce::InputStream& source, const DecodeRequest& request)
{
    try
    {
        auto opened = openReader (source);
        if (opened.reader == nullptr)
            return std::string ("Failed to create audio format reader for data");

        auto& reader = *opened.reader;
        if (reader.lengthInSamples < 0 || reader.numChannels == 0 || ! (reader.sampleRate > 0.0))
            return std::string ("Failed to read into buffer");

        // A header may claim any length. Uncompressed data cannot hold more frames than its
        // bytes, and no file is decoded beyond the limit, so a short file cannot make this
        // allocate what its header claims, nor a long one be read before it is refused.
        auto length = reader.lengthInSamples;
        if (opened.uncompressed && reader.bitsPerSample >= 8)
            length = std::min<juce::int64> (length, std::max<juce::int64> (source.getTotalLength(), 0) / (reader.numChannels * (reader.bitsPerSample / 8)));
        const auto targetRate = request.sampleRate.value_or (reader.sampleRate);
        if (length > maximumDecodedFrames
            || static_cast<double> (length) * (targetRate / reader.sampleRate) > static_cast<double> (maximumDecodedFrames) + 0.5)
            return std::string ("Audio data longer than the limit of ") + std::to_string (maximumDecodedFrames) + " frames";

        // The MP3 reader's first frames are its own padding, not the sound.
        const auto first = opened.fromMp3 ? std::min (length, mp3DecoderPadding) : juce::int64 { 0 };
        const auto frames = static_cast<std::size_t> (length - first);
        const auto sourceChannels = std::min<std::size_t> (reader.numChannels, 2);
        const auto outputChannels = request.channels == DecodedChannels::two ? std::size_t { 2 } : sourceChannels;

        RateConverter converter (reader.sampleRate, targetRate, outputChannels, frames);
        PlanarAudio chunk (outputChannels, static_cast<std::size_t> (std::min<std::size_t> (framesPerChunk, frames)));
        for (std::size_t done = 0; done < frames;)
        {
            if (request.stop.stop_requested())
                return std::string ("Audio decoding stopped");

            const auto count = std::min<std::size_t> (chunk.numFrames, frames - done);
            std::array<float*, 2> destinations { chunk.channel (0), chunk.channel (outputChannels - 1) };
            if (! reader.read (destinations.data(), static_cast<int> (sourceChannels), first + static_cast<juce::int64> (done), static_cast<int> (count)))
                return std::string ("Failed to read into buffer");
            if (outputChannels > sourceChannels)
                std::copy_n (chunk.channel (0), count, chunk.channel (1));
            converter.push (destinations.data(), count);
            done += count;
        }

        DecodedSamples decoded;
        decoded.audio = converter.finish();
        decoded.sampleRate = targetRate;
        return decoded;
    }
    catch (const std::exception& error)
    {
        return std::string ("Failed to decode audio data: ") + error.what();
    }
}

DecodedAudio decodeAudioResource (const void* bytes, std::size_t size, const DecodeRequest& request)
{
    juce::MemoryInputStream source (bytes, size, false);
    return decodeAudioResource (source, request);
}

DecodedAudio decodeAudioResource (files::RegularFile file, const DecodeRequest& request)
{
    // Some readers ask for a few bytes at a time: a buffer keeps that from becoming a system call each.
    RegularFileStream opened (std::move (file));
    juce::BufferedInputStream source (&opened, 1 << 16, false);
    return decodeAudioResource (source, request);
}

} // namespace revura
