#pragma once

#include "engine/AudioResourceBudget.h"
#include "engine/PlanarAudio.h"

#include "revura/files/RegularFile.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

namespace revura
{

/** Audio decoded from a file, at the rate and in the channel layout asked for. */
struct DecodedSamples
{
    PlanarAudio audio;
    double sampleRate = 0.0;
    /** What the samples hold of the budget the request named (none without one). */
    AudioResourceBudget::Share share;
};

/** Decoded samples, or the text of what went wrong. */
using DecodedAudio = std::variant<DecodedSamples, std::string>;

/** The most frames decoded from one file: 2^26 (about 25 minutes at 44.1 kHz, 512 MiB as two
    float channels). A file whose length (as its header claims it, and for WAV and AIFF as far
    as its bytes can hold) is longer is refused. */
inline constexpr std::int64_t maximumDecodedFrames = std::int64_t (1) << 26;

/** The largest file a sound within maximumDecodedFrames can need: eight channels of 32-bit
    samples, with room for headers, tags and artwork. A larger file is refused before any
    decoder reads it. */
inline constexpr std::int64_t maximumAudioFileBytes = maximumDecodedFrames * 8 * 4 + (std::int64_t (64) << 20);

/** How many channels a decoded sound gets. */
enum class DecodedChannels
{
    upToTwo, ///< the file's own, at most two
    two,     ///< two: a one-channel file gives its channel twice
};

/** What to decode a sound into. */
struct DecodeRequest
{
    DecodedChannels channels = DecodedChannels::upToTwo;
    /** The rate of the decoded samples; none: the file's own. */
    std::optional<double> sampleRate;
    /** A request ends the decoding at the decoder's next read or chunk. */
    std::stop_token stop;
    /** The samples are held against it, taken before they are allocated; none: not counted. */
    AudioResourceBudget* budget = nullptr;
};

/** Decodes a WAV, AIFF, FLAC, Ogg Vorbis or MP3 stream (the stream must be able to seek back
    to its start).

    Nothing that cannot be a sound within the limits is scanned: a stream larger than
    maximumAudioFileBytes is refused with "Audio file larger than the limit of ... bytes", and
    one whose first bytes name none of those formats (a RIFF/RF64 WAVE, FORM AIFF/AIFC, "fLaC",
    "OggS", or an MP3 frame or ID3 tag at its start) with "Failed to create audio format reader
    for data"; only the reader of the format named is offered the stream. Every read of it sees
    the stop request, so a reader scanning a large stream ends at its next read.

    The length is checked before any sample is read: the length of WAV and AIFF data is limited
    to what the stream holds, so a header that claims more allocates nothing for it, and a sound
    longer than maximumDecodedFrames, in the file or at the rate asked for, is refused with
    "Audio data longer than the limit of 67108864 frames" without its data being read. The
    samples are then read in chunks of 65,536 frames, each converted to the rate asked for
    (RateConverter) straight into the one buffer the result keeps; a stop requested meanwhile
    ends the decoding at the next chunk with "Audio decoding stopped". With a budget, the
    converted samples' share is taken before they are allocated; a budget that cannot hold them
    refuses the sound with its refusal text. Any thread.
*/
DecodedAudio decodeAudioResource (juce::InputStream& source, const DecodeRequest& request);

/** Decodes a whole file held in memory (see above); the bytes are read in place, not copied. */
DecodedAudio decodeAudioResource (const void* bytes, std::size_t size, const DecodeRequest& request = {});

/** Decodes an opened regular file (see above); a FIFO or a device never gets this far, so no
    read can wait on one (files::RegularFile). */
DecodedAudio decodeAudioResource (files::RegularFile file, const DecodeRequest& request);

} // namespace revura
