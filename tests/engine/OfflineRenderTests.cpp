// Offline rendering into WAV files: decoding of resource files, rate conversion, the WAV writer
// and whole renders, all with real files in a temporary folder.
#include "AudioFileSupport.h"
#include "EngineTestSupport.h"

#include "engine/offline/AudioDecoding.h"
#include "engine/offline/RenderGraph.h"
#include "engine/offline/Resampling.h"
#include "engine/offline/WavFile.h"

#include "elem/RuntimeLimits.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <numbers>
#include <stop_token>
#include <string>

namespace revura::test
{
namespace
{
// Reads the whole file into memory and decodes it through the byte-buffer overload, the same path
// a resource held in memory takes; the stream and RegularFile overloads are tested separately
// below.
DecodedAudio decodeFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return decodeAudioResource (bytes.getData(), bytes.getSize());
}

// Gives an empty text when the variant holds samples, so ASSERT_EQ (errorOf (x), "") both checks
// success and prints the decoder's message when it fails.
std::string errorOf (const DecodedAudio& decoded)
{
    const auto* error = std::get_if<std::string> (&decoded);
    return error != nullptr ? *error : "";
}

// A mono 0.5 "mc.sample" on root 1 (left) and its second outlet on root 2 (right), triggered once.
std::string resourceGraph (const std::string& name)
{
    // The mc.sample node's path is the given name, so a render of this graph needs a resources
    // entry under that same key, as the conversion test below supplies.
    return "[[0,1,\"root\"],[3,1,\"channel\",0],[0,2,\"root\"],[3,1,\"fadeInMs\",0],[3,2,\"fadeInMs\",0],[3,2,\"channel\",1],"
           "[0,10,\"const\"],[3,10,\"value\",1],[0,11,\"mc.sample\"],[3,11,\"path\",\"" + name + "\"],[2,11,10,0],"
           "[2,1,11,0],[2,2,11,1],[4,[1,2]],[5]]";
}

//==============================================================================
struct FormatCase
{
    // Also becomes the generated test name through the naming lambda of the instantiation.
    const char* name;
    // A factory rather than an instance, so each test run makes and owns its own format object.
    std::function<std::unique_ptr<juce::AudioFormat>()> format;
    const char* extension;
    // Channels written to the file; the decoder gives at most two of them back.
    int channels;
    double sampleRate;
};

class DecodeAudioResource : public testing::TestWithParam<FormatCase> {};

// Writes a 4000-frame sine to a real file of each format, then checks the channel count, the
// file's own rate and one sample per channel against the formula that wrote it.
TEST_P (DecodeAudioResource, reads_the_whole_file_at_its_own_rate_in_at_most_two_channels)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto file = temp.file (std::string ("tone") + c.extension);
    auto format = c.format();
    // Channel 0 has amplitude 0.5 and every other channel -0.25, so a swapped or duplicated
    // channel shows up at frame 1000.
    writeTestFile (*format, file, c.sampleRate, c.channels, 4000,
                   [] (int channel, int frame) { return (channel == 0 ? 0.5f : -0.25f) * std::sin (0.05f * static_cast<float> (frame)); });
    // Filled by the RegularFile constructor used further down.
    std::error_code openError;

    auto decoded = decodeFile (file);
    // An ASSERT rather than an EXPECT, because std::get below would throw on an error variant.
    ASSERT_EQ (errorOf (decoded), "");
    const auto& decodedSamples = std::get<DecodedSamples> (decoded);
    const auto& audio = decodedSamples.audio;
    // A three-channel WAV gives two channels and a mono AIFF one: min (channels, 2).
    EXPECT_EQ (audio.numChannels, static_cast<std::size_t> (std::min (c.channels, 2)));
    EXPECT_EQ (decodedSamples.sampleRate, c.sampleRate);
    // At least, not exactly, 4000 frames: a decoder may hand back more frames than were written,
    // and only frame 1000 is compared.
    ASSERT_GE (audio.numFrames, 4000u);
    // Lossy codecs get a loose check; the lossless ones must be close to the 16-bit original.
    const auto tolerance = std::string (c.extension) == ".ogg" ? 0.05f : 1.0e-3f;
    // The writer's formula at frame 1000: 0.5 * sin (0.05 * 1000) = 0.5 * sin (50).
    EXPECT_NEAR (audio.channel (0)[1000], 0.5f * std::sin (50.0f), tolerance);
    if (c.channels > 1)
    {
        EXPECT_NEAR (audio.channel (1)[1000], -0.25f * std::sin (50.0f), tolerance);
    }

    // Asked for two channels, a one-channel file gives its channel twice.
    const auto both = decodeAudioResource (files::RegularFile (file.getFullPathName().toStdString(), openError), { DecodedChannels::two });
    ASSERT_EQ (errorOf (both), "");
    const auto& twice = std::get<DecodedSamples> (both).audio;
    ASSERT_EQ (twice.numChannels, 2u);
    EXPECT_EQ (twice.channel (0)[1000], audio.channel (0)[1000]);
    // For a mono file numChannels - 1 is 0, so the right channel repeats the left; for stereo it
    // is channel 1, unchanged.
    EXPECT_EQ (twice.channel (1)[1000], audio.channel (audio.numChannels - 1)[1000]);
}

INSTANTIATE_TEST_SUITE_P (
    Formats, DecodeAudioResource,
    testing::Values (FormatCase { "wav_stereo", [] { return std::make_unique<juce::WavAudioFormat>(); }, ".wav", 2, 48000.0 },
                     FormatCase { "wav_three_channels", [] { return std::make_unique<juce::WavAudioFormat>(); }, ".wav", 3, 44100.0 },
                     FormatCase { "aiff_mono", [] { return std::make_unique<juce::AiffAudioFormat>(); }, ".aiff", 1, 22050.0 },
                     FormatCase { "flac_stereo", [] { return std::make_unique<juce::FlacAudioFormat>(); }, ".flac", 2, 96000.0 },
                     FormatCase { "ogg_stereo", [] { return std::make_unique<juce::OggVorbisAudioFormat>(); }, ".ogg", 2, 44100.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (DecodeAudioResourceErrors, bytes_no_reader_accepts_are_reported)
{
    // Text that no format reader accepts and a null pointer of length zero both end in the same
    // reader-creation error, without crashing.
    const std::string text = "this is not audio at all, just some text that is long enough";
    EXPECT_EQ (errorOf (decodeAudioResource (text.data(), text.size())), "Failed to create audio format reader for data");
    EXPECT_EQ (errorOf (decodeAudioResource (nullptr, 0)), "Failed to create audio format reader for data");
}

/** Little-endian bytes of a value. */
void appendLittleEndian (std::string& bytes, std::uint32_t value, int count)
{
    // Writes the low `count` bytes, least significant first: 0x1234 with count 2 appends 0x34 then
    // 0x12.
    for (int i = 0; i < count; ++i)
        bytes.push_back (static_cast<char> ((value >> (8 * i)) & 0xff));
}

TEST (DecodeAudioResourceErrors, a_wav_header_claiming_more_data_than_the_file_holds_decodes_only_what_is_there)
{
    // 108 bytes: a 16-bit stereo header whose data chunk claims 512 MiB, then 16 frames.
    std::string wav = "RIFF";
    appendLittleEndian (wav, 0x20000024u, 4);
    wav += "WAVEfmt ";
    appendLittleEndian (wav, 16, 4);
    appendLittleEndian (wav, 1, 2);         // PCM
    appendLittleEndian (wav, 2, 2);         // channels
    appendLittleEndian (wav, 44100, 4);     // rate
    appendLittleEndian (wav, 44100 * 4, 4); // bytes per second
    appendLittleEndian (wav, 4, 2);         // bytes per frame
    appendLittleEndian (wav, 16, 2);        // bits
    wav += "data";
    appendLittleEndian (wav, 512u << 20, 4);
    for (std::uint32_t frame = 0; frame < 16; ++frame)
    {
        // Left sample of frame n is n * 1000 and the right is 0, so frame 15 holds 15000 on the
        // left.
        appendLittleEndian (wav, frame * 1000, 2);
        appendLittleEndian (wav, 0, 2);
    }
    // The 44 header bytes plus 16 frames of 4 bytes; if this changes, the bounds below no longer
    // match.
    ASSERT_EQ (wav.size(), 108u);

    const auto decoded = decodeAudioResource (wav.data(), wav.size());
    ASSERT_EQ (errorOf (decoded), "");
    const auto& samples = std::get<DecodedSamples> (decoded).audio;
    EXPECT_GE (samples.numFrames, 16u);
    EXPECT_LE (samples.numFrames, 27u); // what 108 bytes can hold at 4 bytes a frame
    // 15000 as a 16-bit sample scaled into the float range by 1/32768.
    EXPECT_NEAR (samples.channel (0)[15], 15000.0f / 32768.0f, 1.0e-4f);
}

TEST (DecodeAudioResourceErrors, a_compressed_file_claiming_more_than_the_limit_is_refused)
{
    // The header alone claims 1 << 30 frames, well over the decoding limit, so the refusal comes
    // from the claimed length before any audio data.
    const auto flac = flacHeader (std::uint64_t (1) << 30);
    EXPECT_EQ (errorOf (decodeAudioResource (flac.data(), flac.size())), "Audio data longer than the limit of 67108864 frames");
}

/** Reads a file and counts the bytes read; once `stopAfterBytes` have been read, requests a stop. */
class CountingStream : public juce::InputStream
{
public:
    // A stopAfterBytes of -1, the default, never requests a stop and only counts.
    CountingStream (const juce::File& file, std::int64_t stopAfterBytesIn = -1) : source (file), stopAfterBytes (stopAfterBytesIn) {}

    // The positioning overrides forward to the file unchanged; only read counts bytes and may
    // request the stop.
    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }

    // Counts what the file actually delivered, not what was asked for, so the tests' byte bounds
    // measure real reads.
    int read (void* destination, int maxBytes) override
    {
        const auto done = source.read (destination, maxBytes);
        // A negative return from the source is not subtracted from the count.
        bytesRead += std::max (done, 0);
        // Requested on the read that crosses the threshold and on every read after it; requesting
        // again has no further effect.
        if (stopAfterBytes >= 0 && bytesRead >= stopAfterBytes)
            stop.request_stop();
        return done;
    }

    // Public, so tests read bytesRead afterwards and hand the decoder a token from `stop`.
    juce::FileInputStream source;
    std::int64_t stopAfterBytes;
    std::int64_t bytesRead = 0;
    std::stop_source stop;
};

// 21 minutes were read whole into memory before: here the length the header gives is refused
// before the data is touched.
TEST (DecodeAudioResourceErrors, a_wav_over_the_limit_is_refused_from_its_header_without_its_data_being_read)
{
    TempFolder temp;
    // One frame over the limit, in a sparse file, so the test needs little real disk space.
    const auto file = writeSparseWav (temp.file ("long.wav"), static_cast<std::uint32_t> (maximumDecodedFrames) + 1);

    CountingStream counted (file);
    EXPECT_EQ (errorOf (decodeAudioResource (counted, { DecodedChannels::two })), "Audio data longer than the limit of 67108864 frames");
    // Under 4096 bytes read means only the header was looked at, not the data behind it.
    EXPECT_LT (counted.bytesRead, 4096);

    std::error_code error;
    // The RegularFile overload refuses the same file with the same text.
    EXPECT_EQ (errorOf (decodeAudioResource (files::RegularFile (file.getFullPathName().toStdString(), error), { DecodedChannels::two })),
               "Audio data longer than the limit of 67108864 frames");

    // Within the limit in the file, beyond it once converted to a higher rate.
    const auto converted = writeSparseWav (temp.file ("converted.wav"), static_cast<std::uint32_t> (maximumDecodedFrames) / 2);
    // Half the limit in frames passes at the file's own rate; only the frame count after
    // conversion to 96000 Hz goes over, and that is also refused from the header.
    CountingStream countedConverted (converted);
    EXPECT_EQ (errorOf (decodeAudioResource (countedConverted, { DecodedChannels::two, 96000.0 })), "Audio data longer than the limit of 67108864 frames");
    EXPECT_LT (countedConverted.bytesRead, 4096);
}

// A removal of the plug-in requests the stop; the decoder must see it between its chunks, not
// only once the whole sound is read and converted.
TEST (DecodeAudioResourceErrors, a_stop_requested_while_decoding_ends_it_at_the_next_chunk)
{
    TempFolder temp;
    // 65536 frames per chunk and sixteen chunks, so the stop after 4096 bytes falls well before
    // the end.
    constexpr std::uint32_t chunkFrames = 1 << 16;
    const auto file = writeSparseWav (temp.file ("take.wav"), 16 * chunkFrames);

    CountingStream counted (file, 4096);
    EXPECT_EQ (errorOf (decodeAudioResource (counted, { DecodedChannels::two, 48000.0, counted.stop.get_token() })), "Audio decoding stopped");
    EXPECT_TRUE (counted.stop.stop_requested());
    // The bound allows the 44-byte header and two chunks at 4 bytes a frame: the chunk being read
    // when the stop came and at most one more.
    EXPECT_LE (counted.bytesRead, 44 + 2 * chunkFrames * 4) << "more than the chunk under way was read after the stop";
}

struct RefusedFileCase
{
    const char* name;
    // The first bytes of the sparse file; the rest up to `size` reads as zeros.
    std::string head;
    // Total file size in bytes, which alone can decide the refusal.
    std::uintmax_t size;
    std::string error;
};

class DecodeAudioResourceRefusals : public testing::TestWithParam<RefusedFileCase> {};

// A file of zeros had every reader try it, and the FLAC reader scanned all of it for a frame:
// 18 s for 3 GB, unstoppable, so removing the plug-in meanwhile aborted the host. What cannot
// be a sound within the limits is now refused from its size or its first bytes.
TEST_P (DecodeAudioResourceRefusals, before_any_reader_scans_the_file)
{
    TempFolder temp;
    // Sparse, so a multi-gigabyte case costs almost no disk space.
    const auto file = writeSparseFile (temp.file ("sound"), GetParam().head, GetParam().size);
    CountingStream counted (file);
    // A 64 KiB buffer that does not own `counted` (false), so one buffer fill bounds what a
    // refusal from the first bytes may read.
    juce::BufferedInputStream source (&counted, 1 << 16, false);
    EXPECT_EQ (errorOf (decodeAudioResource (source, { DecodedChannels::two, 48000.0 })), GetParam().error);
    // At most one buffer fill of 1 << 16 bytes, however large the file is.
    EXPECT_LE (counted.bytesRead, 1 << 16);
}

// The two largest cases are refused on size alone; the gigabyte files are judged by their first
// bytes: no reader, not a WAVE, or a length claim over the frame limit.
INSTANTIATE_TEST_SUITE_P (
    Files, DecodeAudioResourceRefusals,
    testing::Values (RefusedFileCase { "three_gigabytes_of_zeros", "", 3'000'000'000, "Audio file larger than the limit of 2214592512 bytes" },
                     RefusedFileCase { "a_flac_header_in_a_file_larger_than_any_sound_needs", flacHeader (1000), 2214592513, "Audio file larger than the limit of 2214592512 bytes" },
                     RefusedFileCase { "a_gigabyte_of_zeros", "", 1u << 30, "Failed to create audio format reader for data" },
                     RefusedFileCase { "a_riff_that_is_no_wave", "RIFF\x10\0\0\0AVI LIST", 1u << 30, "Failed to create audio format reader for data" },
                     RefusedFileCase { "an_mp3_frame_claiming_hours", "\xff\xfb\x90\x00", 1u << 30, "Audio data longer than the limit of 67108864 frames" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// The FLAC reader looks for its next frame through whatever follows the header, here 2 GB of
// zeros, inside one read of the decoder: the stop must reach it there.
TEST (DecodeAudioResourceErrors, a_stop_ends_a_reader_scanning_a_large_file_at_its_next_read)
{
    TempFolder temp;
    // A 2 GiB sparse file whose FLAC header is followed only by zeros.
    const auto file = writeSparseFile (temp.file ("scan.flac"), flacHeader (1'000'000), std::uintmax_t (1) << 31);
    // Stop once 16 MiB have been read.
    constexpr std::int64_t stopAfter = 16 << 20;
    CountingStream counted (file, stopAfter);
    juce::BufferedInputStream source (&counted, 1 << 16, false);
    EXPECT_EQ (errorOf (decodeAudioResource (source, { DecodedChannels::two, 48000.0, counted.stop.get_token() })), "Audio decoding stopped");
    // The allowance is one more 64 KiB buffer fill beyond the point of the stop.
    EXPECT_LE (counted.bytesRead, stopAfter + (1 << 16)) << "the reader read on after the stop";
}

// Each decoded sound's share is reserved from the budget before its samples exist and is given
// back when the samples are destroyed.
TEST (DecodeAudioResourceBudget, samples_are_held_against_the_budget_from_before_they_are_made_until_they_go)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    // One second of mono at 44100 Hz, decoded below as two channels.
    writeTestFile (wav, temp.file ("second.wav"), 44100.0, 1, 44100, [] (int, int) { return 0.25f; });
    // 44100 * 2 * 4 = 352800 bytes per decode; two take 705600 of the 1048576-byte budget, and a
    // third would need 1058400.
    constexpr std::size_t secondInTwoChannels = 44100 * 2 * sizeof (float);
    const auto decode = [&] (AudioResourceBudget& budget) {
        std::error_code error;
        // Same rate as the file, so no conversion changes the size of the share.
        return decodeAudioResource (files::RegularFile (temp.path ("second.wav"), error), { DecodedChannels::two, 44100.0, {}, &budget });
    };

    AudioResourceBudget budget (1 << 20);
    auto first = decode (budget);
    auto second = decode (budget);
    ASSERT_EQ (errorOf (first), "");
    ASSERT_EQ (errorOf (second), "");
    EXPECT_EQ (std::get<DecodedSamples> (first).share.bytes(), secondInTwoChannels);
    EXPECT_EQ (budget.bytesInUse(), 2 * secondInTwoChannels);

    // The third decode is refused, and the failed attempt leaves nothing reserved.
    EXPECT_EQ (errorOf (decode (budget)), "Audio resources over this instance's budget of 1 MiB of samples");
    EXPECT_EQ (budget.bytesInUse(), 2 * secondInTwoChannels);

    // Assigning a string destroys the DecodedSamples the variant held, and with them the first
    // share.
    first = std::string ("gone");
    EXPECT_EQ (errorOf (decode (budget)), "") << "the first sound's share came back with its samples";
    // Back to one share: the fourth decode's samples were dropped at once, so only `second` is
    // still held.
    EXPECT_EQ (budget.bytesInUse(), secondInTwoChannels) << "a decoded sound dropped at once gives its share back";
}

//==============================================================================
/** The view's audio converted in pieces of `piece` frames. */
PlanarAudio resampleAudio (StereoView view, double sourceRate, double targetRate, std::size_t piece = 4096)
{
    // The converter is told the total frame count up front, along with both rates and the view's
    // channel count.
    RateConverter converter (sourceRate, targetRate, view.numChannels(), view.numFrames);
    // Feeds the view piece by piece, as a decoder would hand its chunks on; the last piece is only
    // what remains.
    for (std::size_t done = 0; done < view.numFrames; done += piece)
    {
        const float* channels[] = { view.left + done, view.right + done };
        converter.push (channels, std::min (piece, view.numFrames - done));
    }
    // finish returns everything converted so far as one planar buffer.
    return converter.finish();
}

TEST (ResampleAudio, equal_rates_give_a_copy_with_the_views_channel_count)
{
    juce::AudioBuffer<float> mono (1, 5);
    for (int i = 0; i < 5; ++i)
        mono.setSample (0, i, static_cast<float> (i));
    // A mono buffer's view reports one channel, and equal rates give the samples back unchanged.
    const auto copy = resampleAudio (stereoViewOf (mono), 48000.0, 48000.0);
    ASSERT_EQ (copy.numChannels, 1u);
    ASSERT_EQ (copy.numFrames, 5u);
    EXPECT_EQ (copy.channel (0)[4], 4.0f);
}

TEST (ResampleAudio, another_rate_gives_the_rounded_length_and_keeps_the_signal)
{
    // 1,001 frames at 48 kHz are 919.6875 at 44.1 kHz: 920 after rounding.
    juce::AudioBuffer<float> stereo (2, 1001);
    for (int i = 0; i < 1001; ++i)
    {
        stereo.setSample (0, i, 0.5f);
        stereo.setSample (1, i, static_cast<float> (std::sin (2.0 * std::numbers::pi * 1000.0 * i / 48000.0)));
    }
    const auto converted = resampleAudio (stereoViewOf (stereo), 48000.0, 44100.0);
    ASSERT_EQ (converted.numChannels, 2u);
    ASSERT_EQ (converted.numFrames, 920u);
    // Samples 300 to 600 only, away from the converter's edges at the start and end.
    for (int i = 300; i < 600; i += 37)
    {
        EXPECT_NEAR (converted.channel (0)[i], 0.5f, 1.0e-3f);
        // The 1 kHz sine is compared against the same frequency computed at the new 44.1 kHz rate.
        EXPECT_NEAR (converted.channel (1)[i], std::sin (2.0 * std::numbers::pi * 1000.0 * i / 44100.0), 1.0e-3);
    }

    // Converted in small pieces, as a decoder hands them on, the sound is the same.
    const auto inPieces = resampleAudio (stereoViewOf (stereo), 48000.0, 44100.0, 100);
    ASSERT_EQ (inPieces.numFrames, 920u);
    for (std::size_t i = 0; i < 920; ++i)
        ASSERT_NEAR (inPieces.channel (1)[i], converted.channel (1)[i], 1.0e-6f) << i;
}

TEST (ResampleAudio, an_empty_view_gives_an_empty_buffer)
{
    const float left = 0.0f;
    const float right = 0.0f;
    // Two distinct pointers make a two-channel view even with zero frames, and that count is kept
    // in the empty result.
    const auto converted = resampleAudio ({ &left, &right, 0 }, 22050.0, 44100.0);
    EXPECT_EQ (converted.numChannels, 2u);
    EXPECT_EQ (converted.numFrames, 0u);
}

//==============================================================================
struct WavCase
{
    // Bit depth passed to writeWavFile.
    int bitsAsked;
    // Bit depth found when the file is read back.
    int bitsWritten;
};

class WriteWavFile : public testing::TestWithParam<WavCase> {};

TEST_P (WriteWavFile, writes_the_sample_format_asked_for_and_reads_back)
{
    TempFolder temp;
    const std::vector<float> left { 0.0f, 0.5f, -0.5f, 0.25f };
    const std::vector<float> right { 0.125f, -0.25f, 0.75f, -1.0f };
    const auto file = temp.file ("out.wav");
    // Four frames at 32 kHz, values chosen so that every depth reads them back within 1e-4.
    ASSERT_TRUE (writeWavFile (file, { left.data(), right.data(), left.size() }, 32000.0, GetParam().bitsAsked).wasOk());

    const auto back = readWav (file);
    EXPECT_EQ (back.numChannels, 2);
    EXPECT_EQ (back.sampleRate, 32000.0);
    EXPECT_EQ (back.bitsPerSample, GetParam().bitsWritten);
    ASSERT_EQ (back.samples.getNumSamples(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (back.samples.getSample (0, i), left[static_cast<std::size_t> (i)], 1.0e-4f);
        EXPECT_NEAR (back.samples.getSample (1, i), right[static_cast<std::size_t> (i)], 1.0e-4f);
    }
}

// 16, 24 and 32 are written as asked; an asked 8 is written as 16.
INSTANTIATE_TEST_SUITE_P (Bits, WriteWavFile, testing::Values (WavCase { 16, 16 }, WavCase { 24, 24 }, WavCase { 32, 32 }, WavCase { 8, 16 }));

TEST (WriteWavFileChannels, one_pointer_on_both_sides_writes_one_channel_and_replaces_the_old_file)
{
    TempFolder temp;
    const auto file = temp.file ("mono.wav");
    // A 4096-byte file of text is already where the WAV goes.
    file.replaceWithText (std::string (4096, 'x'));
    const std::vector<float> mono { 0.5f, 0.5f };
    // The same pointer for left and right is written as a single channel.
    ASSERT_TRUE (writeWavFile (file, { mono.data(), mono.data(), 2 }, 44100.0, 16).wasOk());
    const auto back = readWav (file);
    EXPECT_EQ (back.numChannels, 1);
    EXPECT_EQ (back.samples.getNumSamples(), 2);
    // Under 200 bytes: the old 4096 bytes are gone, not merely overwritten from the start.
    EXPECT_LT (file.getSize(), 200);
}

TEST (WriteWavFileChannels, a_file_that_cannot_be_opened_fails_with_the_writer_text)
{
    TempFolder temp;
    const std::vector<float> mono { 0.5f };
    // writeWavFile does not create a missing parent folder; it fails with the writer text.
    const auto result = writeWavFile (temp.file ("missing-folder").getChildFile ("out.wav"), { mono.data(), mono.data(), 1 }, 44100.0, 16);
    EXPECT_EQ (result.getErrorMessage(), "Failed to create WAV writer");
}

//==============================================================================
struct DurationCase
{
    // Asked length, which may be negative or NaN.
    double durationMs;
    // Frames expected in the file.
    int frames;
};

class RenderGraphToFile : public testing::TestWithParam<DurationCase> {};

TEST_P (RenderGraphToFile, renders_the_truncated_frame_count_as_24_bit_stereo_at_44100)
{
    TempFolder temp;
    // The nested folders do not exist yet; the render succeeds into them.
    const auto output = temp.path ("nested/folder/render.wav");
    const auto graph = constantGraph (0.25);
    // No resources are needed for a constant graph.
    const auto result = renderGraphToFile ({}, { output, graph, GetParam().durationMs });
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto back = readWav (juce::File (output));
    EXPECT_EQ (back.numChannels, 2);
    EXPECT_EQ (back.sampleRate, 44100.0);
    EXPECT_EQ (back.bitsPerSample, 24);
    ASSERT_EQ (back.samples.getNumSamples(), GetParam().frames);
    // From the second frame on: a root's gain starts from 0 at its first sample.
    for (int i = 1; i < back.samples.getNumSamples(); i += 97)
    {
        EXPECT_NEAR (back.samples.getSample (0, i), 0.25f, 1.0e-5f) << i;
        EXPECT_NEAR (back.samples.getSample (1, i), 0.25f, 1.0e-5f);
    }
}

// 10.5 ms is 463.05 frames at 44100 Hz and truncates to 463; negative and NaN durations give an
// empty file, not an error.
INSTANTIATE_TEST_SUITE_P (Durations, RenderGraphToFile,
                          testing::Values (DurationCase { 0.0, 0 }, DurationCase { 1000.0, 44100 }, DurationCase { 10.5, 463 },
                                           DurationCase { -5.0, 0 }, DurationCase { std::numeric_limits<double>::quiet_NaN(), 0 }));

TEST (RenderGraphToFileGraphs, an_empty_batch_renders_silence)
{
    TempFolder temp;
    const auto output = temp.path ("silence.wav");
    // An empty instruction array is a valid batch with no roots.
    ASSERT_TRUE (renderGraphToFile ({}, { output, "[]", 100.0 }).wasOk());
    const auto back = readWav (juce::File (output));
    // 100 ms at 44100 Hz is 4410 frames, all of them zero.
    ASSERT_EQ (back.samples.getNumSamples(), 4410);
    EXPECT_EQ (back.samples.getMagnitude (0, 4410), 0.0f);
}

TEST (RenderGraphToFileGraphs, non_finite_samples_are_written_as_silence)
{
    TempFolder temp;
    const auto output = temp.path ("nan.wav");
    // 1e30 squared (infinity; NaN on the first frame, where the root's gain is 0) on channel 0,
    // 0.25 on channel 1.
    const std::string graph = "[[0,1,\"root\"],[3,1,\"channel\",0],[3,1,\"fadeInMs\",0],[0,10,\"const\"],[3,10,\"value\",1e30],[0,11,\"mul\"],"
                              "[2,11,10,0],[2,11,10,0],[2,1,11,0],[0,2,\"root\"],[3,2,\"fadeInMs\",0],[3,2,\"channel\",1],[0,12,\"const\"],"
                              "[3,12,\"value\",0.25],[2,2,12,0],[4,[1,2]],[5]]";
    ASSERT_TRUE (renderGraphToFile ({}, { output, graph, 20.0 }).wasOk());
    const auto back = readWav (juce::File (output));
    // 20 ms at 44100 Hz is 882 frames.
    ASSERT_EQ (back.samples.getNumSamples(), 882);
    for (int i = 0; i < 882; ++i)
        ASSERT_EQ (back.samples.getSample (0, i), 0.0f) << i;
    // The other channel still carries its value: only the non-finite samples are replaced.
    EXPECT_NEAR (back.samples.getSample (1, 881), 0.25f, 1.0e-5f);
}

TEST (RenderGraphToFileGraphs, resources_are_converted_to_44100_and_a_mono_file_stays_one_channel)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    // Mono at 48 kHz and stereo at 22.05 kHz, both one second long and both converted to 44.1 kHz
    // by the render.
    writeTestFile (wav, temp.file ("mono.wav"), 48000.0, 1, 48000, [] (int, int) { return 0.5f; });
    writeTestFile (wav, temp.file ("stereo.wav"), 22050.0, 2, 22050, [] (int c, int) { return c == 0 ? 0.5f : -0.25f; });

    // The right value expected from each file: a mono file is not doubled, so the second outlet
    // stays silent; stereo gives its own right channel.
    for (const auto& [name, right] : { std::pair { std::string ("mono"), 0.0f }, std::pair { std::string ("stereo"), -0.25f } })
    {
        const auto output = temp.path (name + "-render.wav");
        const auto graph = resourceGraph (name);
        const auto result = renderGraphToFile ({ { name, temp.path (name + ".wav") } }, { output, graph, 500.0 });
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        const auto back = readWav (juce::File (output));
        // 500 ms at 44100 Hz is 22050 frames.
        ASSERT_EQ (back.samples.getNumSamples(), 22050);
        // Frame 11025, a quarter second in, away from either end; the tolerance allows for
        // conversion ripple.
        EXPECT_NEAR (back.samples.getSample (0, 11025), 0.5f, 2.0e-3f) << name;
        EXPECT_NEAR (back.samples.getSample (1, 11025), right, 2.0e-3f) << name;
    }
}

TEST (RenderGraphToFileGraphs, the_programs_own_nodes_are_there_and_a_capture_without_files_writes_none)
{
    TempFolder temp;
    const auto output = temp.path ("nodes.wav");
    // const 0.5 -> revura::fft -> capture(gate 1, tempo 120, audio) -> root 1.
    const std::string graph = "[[0,1,\"root\"],[3,1,\"channel\",0],[3,1,\"fadeInMs\",0],[0,10,\"const\"],[3,10,\"value\",0.5],[0,11,\"revura::fft\"],"
                              "[2,11,10,0],[0,12,\"const\"],[3,12,\"value\",1],[0,13,\"const\"],[3,13,\"value\",120],"
                              "[0,14,\"revura::capture\"],[2,14,12,0],[2,14,13,0],[2,14,11,0],[2,1,14,0],[4,[1]],[5]]";
    // The graph uses the program's own node types, so the render fails unless they are registered.
    const auto result = renderGraphToFile ({}, { output, graph, 50.0 });
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    const auto back = readWav (juce::File (output));
    EXPECT_NEAR (back.samples.getSample (0, 1000), 0.5f, 1.0e-5f);
    // The only file in the folder is the render itself; the capture made none.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

struct FailureCase
{
    const char* name;
    std::string instructions;
    // Registers a "kick" resource pointing at a file that does not exist.
    bool missingResource;
    // Registers a "noise" resource whose file holds text instead of audio.
    bool undecodableResource;
    // The start of the expected error text; the test appends the resource path where there is one.
    const char* expectedPrefix;
};

class RenderGraphToFileFailures : public testing::TestWithParam<FailureCase> {};

TEST_P (RenderGraphToFileFailures, report_their_text_and_write_no_file)
{
    const auto& c = GetParam();
    TempFolder temp;
    // Written in every case, but only the undecodable case names it as a resource.
    temp.file ("noise.wav").replaceWithText ("RIFF but not really a wave file at all");
    RenderResources resources;
    if (c.missingResource)
        resources["kick"] = temp.path ("missing.wav");
    if (c.undecodableResource)
        resources["noise"] = temp.path ("noise.wav");

    const auto output = temp.file ("out.wav");
    const auto outputPath = output.getFullPathName().toStdString();
    const auto result = renderGraphToFile (resources, { outputPath, c.instructions, 100.0 });

    std::string expected = c.expectedPrefix;
    if (c.missingResource)
        expected += temp.path ("missing.wav");
    // The decoder's own message follows the path after " - ".
    if (c.undecodableResource)
        expected += temp.path ("noise.wav") + " - Failed to create audio format reader for data";
    EXPECT_EQ (result.getErrorMessage().toStdString(), expected);
    // No output file is left for any failure.
    EXPECT_FALSE (output.exists());
}

// The missing-resource case also has instructions that are not JSON, and its error is about the
// resource, so resources are loaded before the instructions are parsed.
INSTANTIATE_TEST_SUITE_P (
    Failures, RenderGraphToFileFailures,
    testing::Values (FailureCase { "missing_resource_before_the_instructions", "not json", true, false, "Failed to load audio resource file: " },
                     FailureCase { "undecodable_resource", "[]", false, true, "Failed to decode audio resource: " },
                     FailureCase { "text_that_is_not_json", "[[0,1,", false, false, "Failed to parse graph instructions" },
                     FailureCase { "json_that_is_not_an_array", "{\"a\":1}", false, false, "Failed to parse graph instructions" },
                     FailureCase { "an_unknown_node_type", "[[0,1,\"no-such-node\"],[5]]", false, false, "Failed to apply graph instructions" },
                     // Refused by its size before it is parsed, or it would fail as not an array.
                     FailureCase { "text_beyond_the_batch_limit", "{" + std::string (elem::RuntimeLimits {}.maxBatchTextBytes, ' '), false, false,
                                   "Failed to apply graph instructions" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

// A FIFO would hold the render's pool thread until a writer came, /dev/zero for ever.
TEST (RenderGraphToFileResources, resources_that_are_no_regular_files_are_refused_without_waiting_on_them)
{
    TempFolder temp;
    // A named pipe with no writer: opening it for reading would block.
    ASSERT_EQ (::mkfifo (temp.path ("fifo.wav").c_str(), 0600), 0);
    for (const auto& path : { temp.path ("fifo.wav"), std::string ("/dev/zero") })
    {
        const auto output = temp.file ("out.wav");
        // Both the pipe and the device are refused with the same load error as a missing file.
        const auto result = renderGraphToFile ({ { "kick", path } }, { output.getFullPathName().toStdString(), "[]", 100.0 });
        EXPECT_EQ (result.getErrorMessage().toStdString(), "Failed to load audio resource file: " + path);
        EXPECT_FALSE (output.exists());
    }
}

/** A stretched sample sequence of one long note from beat 0, driven by a transport of the graph's
    own: position = time / sample rate x bpm / 60, tempo and playing as constants. */
std::string stretchedSequenceGraph (double bpm, double sampleBpm, double shift)
{
    // Numbers are put into the JSON through juce::String's decimal form.
    const auto number = [] (double value) { return juce::String (value).toStdString(); };
    return "[[0,1,\"root\"],[3,1,\"channel\",0],[0,2,\"root\"],[3,1,\"fadeInMs\",0],[3,2,\"fadeInMs\",0],[3,2,\"channel\",1],"
           "[0,10,\"time\"],[0,11,\"sr\"],[0,12,\"div\"],[2,12,10,0],[2,12,11,0],"
           "[0,13,\"const\"],[3,13,\"value\"," + number (bpm / 60.0) + "],[0,14,\"mul\"],[2,14,12,0],[2,14,13,0],"
           "[0,15,\"const\"],[3,15,\"value\"," + number (bpm) + "],[0,16,\"const\"],[3,16,\"value\",1],"
           "[0,20,\"revura::sample_seq_stretch\"],"
           "[3,20,\"stretchInfo\",{\"path\":\"tone\",\"sampleBpm\":" + number (sampleBpm) + ",\"shift\":" + number (shift) + "}],"
           "[3,20,\"seqInfo\",{\"seq\":[{\"time\":0,\"value\":1}],\"sequenceLengthInBeats\":64}],"
           "[2,20,14,0],[2,20,15,0],[2,20,16,0],[2,1,20,0],[2,2,20,1],[4,[1,2]],[5]]";
}

struct StretchedRenderCase
{
    // The case's test name.
    const char* what;
    // Tempo of the render's transport.
    double bpm;
    double sampleBpm;
    // Transposition in semitones; 12 doubles the frequency.
    double shift;
    // The tone's frequency after transposition: 880 for an octave up, else 440.
    double expectedHz;
    // When the stretched two-second tone stops: 2 * sampleBpm / bpm seconds, so 2.4 at 120 over
    // 100 and about 1.333 at 100 over 150.
    double toneEndsAt; ///< seconds
};

class RenderGraphToFileStretch : public testing::TestWithParam<StretchedRenderCase> {};

TEST_P (RenderGraphToFileStretch, stretches_and_transposes_at_the_renders_own_tempo)
{
    const auto& c = GetParam();
    TempFolder temp;
    juce::WavAudioFormat wav;
    // Two seconds (88200 frames) of a 440 Hz sine at amplitude 0.5.
    writeTestFile (wav, temp.file ("tone.wav"), 44100.0, 1, 88200,
                   [] (int, int frame) { return static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 440.0 * frame / 44100.0)); });
    const auto output = temp.path ("stretched.wav");
    const auto result = renderGraphToFile ({ { "tone", temp.path ("tone.wav") } }, { output, stretchedSequenceGraph (c.bpm, c.sampleBpm, c.shift), 3000.0 });
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    const auto back = readWav (juce::File (output));
    // 3000 ms at 44100 Hz is 132300 frames.
    ASSERT_EQ (back.samples.getNumSamples(), 132300);

    const auto* left = back.samples.getReadPointer (0);
    int crossings = 0;
    // Counts upward zero crossings, one per period, from 0.3 s to 1.2 s.
    for (int i = 13230; i < 52920; ++i) // 0.3 to 1.2 s
        crossings += left[i] <= 0.0f && left[i + 1] > 0.0f ? 1 : 0;
    // Crossings over the 0.9 s window give the frequency in Hz, checked within 1%.
    EXPECT_NEAR (crossings / 0.9, c.expectedHz, c.expectedHz * 0.01) << c.what;
    const auto end = static_cast<int> (c.toneEndsAt * 44100.0);
    // The 0.1 s ending 0.1 s before the end holds an RMS above 0.25; an unbroken sine of amplitude
    // 0.5 has about 0.354.
    EXPECT_GT (back.samples.getRMSLevel (0, end - 8820, 4410), 0.25f) << c.what << ": still sounding just before its end";
    // The 0.1 s starting 0.1 s after the end is nearly silent.
    EXPECT_LT (back.samples.getRMSLevel (0, end + 4410, 4410), 0.02f) << c.what << ": over after its end";
}

INSTANTIATE_TEST_SUITE_P (
    RenderGraphToFileGraphs, RenderGraphToFileStretch,
    testing::Values (StretchedRenderCase { "octave_up_at_100_bpm", 100.0, 100.0, 12.0, 880.0, 2.0 },
                     StretchedRenderCase { "octave_up_and_stretched_at_100_bpm", 100.0, 120.0, 12.0, 880.0, 2.4 },
                     StretchedRenderCase { "stretched_at_150_bpm", 150.0, 100.0, 0.0, 440.0, 2.0 * 100.0 / 150.0 }),
    [] (const testing::TestParamInfo<StretchedRenderCase>& param) { return std::string (param.param.what); });

/** Files larger than `bytes` cannot be written by this process while it lives: a write beyond
    fails with EFBIG instead of raising SIGXFSZ. */
class FileSizeLimit
{
public:
    // Ignores SIGXFSZ before lowering the soft limit, so an oversized write gets EFBIG instead of
    // the signal that would end the process; the hard limit is kept as it was.
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &old);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        limited.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }

    // Puts back the old limits first, then the previous handler.
    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    // The limits found at construction, restored by the destructor.
    rlimit old {};
    // The SIGXFSZ handler in place before this object set it to ignored.
    void (*previousHandler) (int) = nullptr;
};

// A render stopped by a full disk reported its failure and left the partial file, so the disk
// stayed full; and it truncated the file it was to replace before writing a frame.
TEST (RenderGraphToFileOutput, a_render_whose_file_cannot_be_written_leaves_no_file_and_the_old_one_as_it_was)
{
    TempFolder temp;
    const auto output = temp.file ("render.wav");
    output.replaceWithText ("an older render");
    {
        // One MiB; a minute of 24-bit stereo at 44100 Hz needs 60 * 44100 * 6 = 15876000 bytes, so
        // the render cannot finish.
        const FileSizeLimit limit (1 << 20);
        EXPECT_EQ (renderGraphToFile ({}, { output.getFullPathName().toStdString(), "[]", 60000.0 }).getErrorMessage(), "Failed to write audio frames");
    }
    // The file the render was to replace still holds its old text.
    EXPECT_EQ (output.loadFileAsString(), "an older render");
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "a partial file was left behind";

    // Once the limit is lifted, the same render replaces the old file and leaves exactly one entry
    // in the folder.
    ASSERT_TRUE (renderGraphToFile ({}, { output.getFullPathName().toStdString(), "[]", 60000.0 }).wasOk());
    EXPECT_EQ (readWav (output).samples.getNumSamples(), 60 * 44100);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// A duration had no bound: a page could fill the disk with one call.
TEST (RenderGraphToFileOutput, a_duration_over_an_hour_is_refused_before_anything_is_read_or_written)
{
    TempFolder temp;
    const auto output = temp.file ("render.wav");
    // Just over the limit, a huge finite value and infinity are all refused, while NaN above gave
    // an empty file.
    for (const auto durationMs : { maximumRenderDurationMs + 0.001, 1.0e300, std::numeric_limits<double>::infinity() })
    {
        // The missing "kick" resource is not what is reported, so the duration is checked before
        // resources are loaded.
        const auto result = renderGraphToFile ({ { "kick", temp.path ("missing.wav") } }, { output.getFullPathName().toStdString(), "[]", durationMs });
        EXPECT_EQ (result.getErrorMessage(), "Render duration longer than the limit of 3600000 ms (one hour)") << durationMs;
    }
    // Nothing at all was created in the folder, not even a partial output.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (RenderGraphToFileResources, resources_are_held_against_the_budget_while_the_render_runs)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    writeTestFile (wav, temp.file ("second.wav"), 44100.0, 2, 44100, [] (int, int) { return 0.25f; });
    const auto output = temp.path ("render.wav");
    // Each stereo second takes 352800 bytes: two take 705600 of 1048576, three would take 1058400.
    AudioResourceBudget budget (1 << 20); // two seconds of stereo fit, three do not
    RenderResources resources { { "a", temp.path ("second.wav") }, { "b", temp.path ("second.wav") } };

    // Both resources are decoded for the render and released when it ends, so nothing remains in
    // use afterwards.
    ASSERT_TRUE (renderGraphToFile (resources, { output, "[]", 10.0, {}, &budget }).wasOk());
    EXPECT_EQ (budget.bytesInUse(), 0u);

    resources["c"] = temp.path ("second.wav");
    // The third resource fails on the budget; the message ends with the decoder's text after the
    // path.
    const auto result = renderGraphToFile (resources, { output + ".over", "[]", 10.0, {}, &budget });
    EXPECT_TRUE (result.getErrorMessage().endsWith (" - Audio resources over this instance's budget of 1 MiB of samples")) << result.getErrorMessage();
    // The two shares that had been reserved are given back even though the render failed.
    EXPECT_EQ (budget.bytesInUse(), 0u);
    EXPECT_FALSE (juce::File (output + ".over").exists());
}

TEST (RenderGraphToFileOutput, an_output_that_cannot_be_written_is_reported_not_passed_off_as_done)
{
    TempFolder temp;
    temp.file ("taken").replaceWithText ("a file where a folder should be");
    // A file stands where a folder would have to be created, and a relative path is refused; both
    // fail as the writer not being created.
    for (const auto& output : { temp.path ("taken/render.wav"), std::string ("relative/render.wav") })
        EXPECT_EQ (renderGraphToFile ({}, { output, "[]", 10.0 }).getErrorMessage(), "Failed to create WAV writer") << output;
    // Nothing was created under the working directory for the relative path.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative").exists());
}

} // namespace
} // namespace revura::test
