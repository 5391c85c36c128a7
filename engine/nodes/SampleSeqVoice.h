#pragma once

#include "engine/nodes/SampleSeqRecords.h"
#include "engine/nodes/SampleVoiceSource.h"
#include "engine/nodes/StretcherSetCharge.h"
#include "engine/nodes/VoiceStretcher.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace revura
{

/** The stretched sample-sequence node's stretchers: one plays, one is primed for the next note,
    one plays a fade-out, and what they take of the runtime's budgets. Made on the message thread. */
struct SampleSeqStretchers
{
    SampleSeqStretchers (double sampleRate, StretcherSetCharge held)
        : charge (std::move (held)), all { VoiceStretcher (sampleRate), VoiceStretcher (sampleRate), VoiceStretcher (sampleRate) } {}
    StretcherSetCharge charge; // first: given back also when making the stretchers fails
    VoiceStretcher all[3];
};

/** What the node plays notes of: the sample's settings, the part of it a note reads, and the
    stretch (sample bpm / host tempo) and transposition (pitch factor of the shift). */
struct SampleSeqVoice
{
    std::shared_ptr<const SampleStretchRecord> record; // kept across blocks: see currentShared
    SampleVoiceSource source;
    double ratio = 1.0;
    double transposition = 1.0;

    /** The stretch a sample's settings ask for under a host tempo, for notes transposed by
        `transposition`, held within the stretcher's range before the transposition multiplies
        it (a note transposed up reads the sample faster still: a stretch beyond would read up
        to 512 source frames a frame played), and for a note transposed up at fastestRatioFor. */
    static double ratioFor (const SampleStretchRecord& settings, double tempo, double transposition) noexcept
    {
        const auto ratio = settings.sampleBpm && tempo > 0.0 ? *settings.sampleBpm / tempo : 1.0;
        return std::clamp (ratio, fastestRatioFor (transposition), VoiceStretcher::maximumTimeRatio);
    }

    /** The fastest stretch a note transposed by `transposition` plays at. Transposed up, its
        stretcher reads 1 / (stretch x transposition) frames a frame played, each read from the
        sample `transposition` times faster (elem::DecimatingReader::workPerFrameRead), and
        StretcherSetCharge::readingFasterWorkPerFrame pays for that: the stretch is held where
        it does (about 1/4 of the sample's speed a semitone up, 1/6.4 an octave up, 1/8.4 two
        octaves up, 1/10.8 four octaves up). */
    static double fastestRatioFor (double transposition) noexcept
    {
        if (! (transposition > 1.0))
            return VoiceStretcher::minimumTimeRatio;
        const auto paid = static_cast<double> (StretcherSetCharge::readingFasterWorkPerFrame) * transposition;
        return std::max (elem::DecimatingReader::workPerFrameRead (transposition) / paid, VoiceStretcher::minimumTimeRatio);
    }
};

/** One way of playing a note: through a stretcher, or copied when there is none, from a
    position in the source that it keeps. Audio thread; allocates nothing. */
struct SampleSeqLane
{
    VoiceStretcher* stretcher = nullptr;
    double position = 0.0; // in the source's frames
    bool ready = false;    // holds a started note; one that is not plays silence

    /** Reads the lane's note from `source`, counting the frames read into `count`. */
    auto reader (const SampleVoiceSource& source, std::size_t& count) noexcept
    {
        return [&source, this, &count] (float* outLeft, float* outRight, std::size_t n) {
            count += n;
            source.read (position, outLeft, outRight, n, stretcher != nullptr ? &stretcher->sourceReader() : nullptr);
        };
    }

    /** n frames of the lane: stretched when it has a stretcher, else copied; silence when it
        holds no note. Counts the source frames a stretcher reads into `stretched`. */
    void play (const SampleVoiceSource& source, float* outLeft, float* outRight, std::size_t n, std::size_t& stretched) noexcept
    {
        if (! ready)
        {
            std::fill_n (outLeft, n, 0.0f);
            std::fill_n (outRight, n, 0.0f);
        }
        else if (stretcher != nullptr)
            stretcher->render (reader (source, stretched), outLeft, outRight, n);
        else
            source.read (position, outLeft, outRight, n);
    }
};

} // namespace revura
