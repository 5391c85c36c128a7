#include "AudioDecoding.h"

#include "engine/offline/Resampling.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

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

/** Another stream that ends once a stop is requested: reads give nothing and it counts as
    exhausted, so a reader scanning it for a header or a frame (some scan a whole file) gives
    up at its next read instead of reading on. */
class StopEndedStream : public juce::InputStream
{
public:
    StopEndedStream (juce::InputStream& sourceIn, std::stop_token stopIn) : source (sourceIn), stop (std::move (stopIn)) {}

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return stop.stop_requested() || source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return ! stop.stop_requested() && source.setPosition (newPosition); }

    int read (void* destination, int maxBytes) override
    {
        if (stop.stop_requested())
            return 0;
        return source.read (destination, maxBytes);
    }

private:
    juce::InputStream& source;
    std::stop_token stop;
};

enum class SniffedFormat
{
    none,
    wav,
    aiff,
    flac,
    ogg,
    mp3,
};

/** The format the stream's first bytes name. Only what a reader of that format accepts at the
    start of a file is recognised, so no reader is handed a stream it would scan in vain. */
SniffedFormat sniffFormat (juce::InputStream& source)
{
    std::array<unsigned char, 12> head {};
    if (! source.setPosition (0))
        return SniffedFormat::none;
    const auto got = source.read (head.data(), static_cast<int> (head.size()));
    if (got < 4)
        return SniffedFormat::none;
    const auto is = [&head, got] (std::size_t at, const char* text) {
        return static_cast<int> (at + 4) <= got && std::equal (text, text + 4, head.begin() + static_cast<std::ptrdiff_t> (at));
    };

    if ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
        return SniffedFormat::wav;
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return SniffedFormat::aiff;
    if (is (0, "fLaC"))
        return SniffedFormat::flac;
    if (is (0, "OggS"))
        return SniffedFormat::ogg;
    if (head[0] == 0xff && (head[1] & 0xe0) == 0xe0)
        return SniffedFormat::mp3;
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3' && got >= 10)
    {
        // An ID3 tag may lead a FLAC file as well as an MP3 one: what follows it decides.
        const auto tagSize = 10 + ((head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f)) + ((head[5] & 0x10) != 0 ? 10 : 0);
        std::array<char, 4> next {};
        if (source.setPosition (tagSize) && source.read (next.data(), 4) == 4 && std::string_view (next.data(), 4) == "fLaC")
            return SniffedFormat::flac;
        return SniffedFormat::mp3;
    }
    return SniffedFormat::none;
}

struct OpenedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    bool fromMp3 = false;
    bool uncompressed = false; ///< WAV or AIFF: frames of a fixed size
};

OpenedReader openReader (juce::InputStream& source)
{
    const auto sniffed = sniffFormat (source);
    std::unique_ptr<juce::AudioFormat> format;
    switch (sniffed)
    {
        case SniffedFormat::none: return {};
        case SniffedFormat::wav: format = std::make_unique<juce::WavAudioFormat>(); break;
        case SniffedFormat::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case SniffedFormat::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
        case SniffedFormat::ogg: format = std::make_unique<juce::OggVorbisAudioFormat>(); break;
        case SniffedFormat::mp3: format = std::make_unique<juce::MP3AudioFormat>(); break;
    }

    // The format reads the source from its start through a view of its own, which the reader
    // owns once it accepts it; a refusing format deletes it.
    if (! source.setPosition (0))
        return {};
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (new juce::SubregionStream (&source, 0, -1, false), true));
    if (reader == nullptr)
        return {};
    return { std::move (reader), sniffed == SniffedFormat::mp3, sniffed == SniffedFormat::wav || sniffed == SniffedFormat::aiff };
}
} // namespace

DecodedAudio decodeAudioResource (juce::InputStream& unstoppable, const DecodeRequest& request)
{
    try
    {
        if (unstoppable.getTotalLength() > maximumAudioFileBytes)
            return "Audio file larger than the limit of " + std::to_string (maximumAudioFileBytes) + " bytes";

        StopEndedStream source (unstoppable, request.stop);
        auto opened = openReader (source);
        if (request.stop.stop_requested())
            return std::string ("Audio decoding stopped");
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

        std::optional<AudioResourceBudget::Share> share;
        if (request.budget != nullptr)
        {
            const auto bytes = RateConverter::convertedFrames (reader.sampleRate, targetRate, frames) * outputChannels * sizeof (float);
            share = request.budget->reserve (bytes);
            if (! share)
                return request.budget->refusal();
        }

        RateConverter converter (reader.sampleRate, targetRate, outputChannels, frames);
        PlanarAudio chunk (outputChannels, static_cast<std::size_t> (std::min<std::size_t> (framesPerChunk, frames)));
        for (std::size_t done = 0; done < frames;)
        {
            if (request.stop.stop_requested())
                return std::string ("Audio decoding stopped");

            const auto count = std::min<std::size_t> (chunk.numFrames, frames - done);
            std::array<float*, 2> destinations { chunk.channel (0), chunk.channel (outputChannels - 1) };
            if (! reader.read (destinations.data(), static_cast<int> (sourceChannels), first + static_cast<juce::int64> (done), static_cast<int> (count)))
                return std::string (request.stop.stop_requested() ? "Audio decoding stopped" : "Failed to read into buffer");
            if (outputChannels > sourceChannels)
                std::copy_n (chunk.channel (0), count, chunk.channel (1));
            converter.push (destinations.data(), count);
            done += count;
        }

        DecodedSamples decoded;
        decoded.audio = converter.finish();
        decoded.sampleRate = targetRate;
        if (share)
            decoded.share = std::move (*share);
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
