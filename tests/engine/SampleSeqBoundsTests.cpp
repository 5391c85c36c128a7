// The stretched sample-sequence node's work per block whatever it is given: dense sequences,
// sequences of extreme lengths, extreme tempos and beat values far out restart a stretcher at
// most once per block (and once per 20 ms) and prime at most a bounded number of frames;
// nothing is converted to an integer out of range on the way (the sanitizer builds check that).
#include "SampleSeqToneRig.h"

#include "engine/nodes/StretcherSetCharge.h"
#include "engine/nodes/VoiceStretcher.h"
#include "elem/DecimatingReader.h"
#include "elem/SpectralStretcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace revura::test
{
namespace
{
using Object = elem::js::Object;
using Value = elem::js::Value;

constexpr std::size_t block = 512;

/** Events of `notes` notes per beat over one beat, each on for half its time. */
std::vector<std::pair<double, double>> denseNotes (int notes)
{
    std::vector<std::pair<double, double>> events;
    for (int i = 0; i < notes; ++i)
    {
        events.emplace_back (static_cast<double> (i) / notes, 1.0);
        events.emplace_back ((i + 0.5) / notes, 0.0);
    }
    return events;
}

/** Source frames that priming one note's start takes, from a restart to the note's first frame. */
std::size_t framesToPrimeOneNote (double timeRatio)
{
    VoiceStretcher stretcher (ToneRig::rate);
    stretcher.restart (timeRatio);
    std::size_t frames = 0;
    stretcher.prime ([&frames] (float* left, float* right, std::size_t n) {
        frames += n;
        std::fill_n (left, n, 0.1f);
        std::fill_n (right, n, 0.1f);
    },
                     std::numeric_limits<std::size_t>::max());
    return frames;
}

struct BoundsCase
{
    const char* what;
    std::vector<std::pair<double, double>> events;
    double lengthBeats;
    double tempo;
    Object stretchExtra {};
    std::size_t mostRestartsInAll = std::numeric_limits<std::size_t>::max();
};

TEST (SampleSeqBounds, a_block_restarts_a_stretcher_at_most_once_and_primes_a_bounded_number_of_frames_whatever_the_sequence)
{
    const double far = 1.0e300;
    const std::vector<BoundsCase> cases {
        { "one note every 4 beats", { { 0.0, 1.0 } }, 4.0, 120.0 },
        // One restart per note (and one to start), however long the rests before them.
        { "a half-beat note every beat", { { 0.0, 1.0 }, { 0.5, 0.0 } }, 1.0, 120.0, {}, 3 },
        { "100 notes per beat", denseNotes (100), 1.0, 120.0 },
        { "1,000 notes per beat", denseNotes (1000), 1.0, 120.0 },
        { "10,000 notes per beat", denseNotes (10000), 1.0, 120.0 },
        { "a sequence of 1e-4 beats", { { 0.0, 1.0 } }, 1.0e-4, 120.0 },
        { "a sequence of 1e300 beats", { { 0.0, 1.0 }, { 1.0, 0.0 } }, far, 120.0 },
        { "a tempo of 1e30", { { 0.0, 1.0 }, { 0.5, 0.0 } }, 1.0, 1.0e30 },
        { "a tempo of 1e-45", { { 0.0, 1.0 }, { 0.5, 0.0 } }, 1.0, 1.0e-45 },
        { "events near 1e300", { { 0.0, 1.0 }, { far, 0.0 }, { -far, 1.0 } }, 4.0, 120.0 },
        { "start, end and loop near 1e300", { { 0.0, 1.0 } }, 4.0, 120.0,
          Object { { "startPosBeats", far }, { "endPosBeats", far }, { "loopPoints", Object { { "startBeat", far / 2 }, { "endBeat", far } } } } },
        { "a loop of 1e-300 beats", { { 0.0, 1.0 } }, 4.0, 120.0, Object { { "loopPoints", Object { { "startBeat", 0.0 }, { "endBeat", 1.0e-300 } } } } },
    };

    for (const auto& c : cases)
    {
        // Two notes' priming at most (one started in the block, one finishing what an earlier
        // block began), and for the playing and the fading note the block's source at the
        // stretch played (within its limits) plus a chunk of the stretcher's input each.
        const auto timeRatio = std::max (100.0 / std::clamp (c.tempo, SampleSeqLimits::minimumBpm, SampleSeqLimits::maximumBpm), VoiceStretcher::minimumTimeRatio);
        const auto primingBound = 2 * framesToPrimeOneNote (timeRatio);
        const auto feedBound = 2 * (static_cast<std::size_t> (block / timeRatio) + 2048) + primingBound;

        ToneRig rig (2.0, block);
        rig.stretch (100.0, 0.0, c.stretchExtra);
        rig.sequence (c.events, c.lengthBeats);
        rig.node.setProperty ("fadeOutMs", Value (50.0), rig.resources);
        const auto out = rig.play (1.0, [&c] (double) { return c.tempo; });

        std::size_t primed = 0, fed = 0, mostRestarts = 0, restarts = 0;
        for (const auto& work : rig.work)
        {
            restarts += work.restarts;
            mostRestarts = std::max (mostRestarts, work.restarts);
            primed = std::max (primed, work.framesPrimed);
            fed = std::max (fed, work.framesStretched);
        }
        EXPECT_LE (mostRestarts, 1u) << c.what;
        EXPECT_LE (restarts, c.mostRestartsInAll) << c.what;
        // Over the second played, note-ons restart one stretcher per restartSpacing at most (and
        // one to start). A host whose tempo lies beyond the limits moves away from the node's
        // own position in every block: each block seeks, as a locate does.
        const bool hostInRange = c.tempo == std::clamp (c.tempo, SampleSeqLimits::minimumBpm, SampleSeqLimits::maximumBpm);
        EXPECT_LE (hostInRange ? restarts : 0, static_cast<std::size_t> (1.0 / StereoSampleSeqNode<float>::restartSpacingSeconds) + 2) << c.what;
        EXPECT_LE (primed, primingBound) << c.what;
        EXPECT_LE (fed, feedBound) << c.what;
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return std::isfinite (x) && std::abs (x) < 4.0f; })) << c.what;
    }
}

/** What a second of priming may read, counted as the node counts it: source frames at the
    sample's speed (`speed` times for a faster read) and each transform step as a hop of frames. */
double weightedPriming (const std::vector<StereoSampleSeqNode<float>::BlockWork>& work, double speed)
{
    const auto hop = static_cast<double> (elem::SpectralStretcher::frameSizeFor (ToneRig::rate) / 4);
    double total = 0.0;
    for (const auto& block : work)
        total += static_cast<double> (block.framesPrimed) * speed + static_cast<double> (block.stepsPrimed) * hop;
    return total;
}

TEST (SampleSeqBounds, priming_at_the_fastest_ratio_takes_at_most_its_allowance_a_second_whatever_the_block_and_transposition)
{
    // A note-on in every block, the sample's tempo at its slowest and the host's at its
    // fastest: the fastest stretch (a transposition up reads the source faster still).
    struct Case
    {
        std::size_t block;
        double shift;
    };
    constexpr double tempo = SampleSeqLimits::maximumBpm;
    constexpr double seconds = 3.0;
    using Node = StereoSampleSeqNode<float>;
    for (const auto& c : { Case { 512, 0.0 }, Case { 8192, 0.0 }, Case { 512, 48.0 }, Case { 128, 24.0 } })
    {
        const auto speed = std::pow (2.0, c.shift / 12.0);
        ToneRig rig (2.0, c.block);
        rig.stretch (SampleSeqLimits::minimumBpm, c.shift);
        rig.sequence ({ { 0.0, 1.0 } }, samplesToBeats (static_cast<double> (c.block), tempo, ToneRig::rate));
        rig.play (seconds, [] (double) { return tempo; });

        std::size_t restarts = 0;
        for (const auto& work : rig.work)
            restarts += work.restarts;
        // The allowance of the frames played, what may be owed at a restart, and the last
        // restart's own priming.
        const auto onePriming = static_cast<double> (framesToPrimeOneNote (VoiceStretcher::minimumTimeRatio)) * speed
                                + 40.0 * static_cast<double> (elem::SpectralStretcher::frameSizeFor (ToneRig::rate) / 4);
        const auto bound = Node::primingFramesPerFrame * (seconds + Node::primingLeewaySeconds) * ToneRig::rate + onePriming;
        EXPECT_LE (weightedPriming (rig.work, speed), bound) << "block " << c.block << ", shift " << c.shift;
        EXPECT_GE (restarts, 3u) << "notes still restart: block " << c.block << ", shift " << c.shift;
    }
}

TEST (SampleSeqBounds, a_host_that_locates_every_block_primes_within_the_same_allowance)
{
    // Each locate lands in the middle of a note at the fastest stretch: it restarts a stretcher
    // primed over the next 40 ms, unless earlier priming is still to be paid for.
    using Node = StereoSampleSeqNode<float>;
    constexpr double tempo = SampleSeqLimits::maximumBpm;
    constexpr std::size_t blocks = 282; // 3 s
    ToneRig rig (2.0, block);
    rig.stretch (SampleSeqLimits::minimumBpm, 0.0);
    rig.sequence ({ { 0.0, 1.0 } }, 1.0e6);
    for (std::size_t i = 0; i < blocks; ++i)
    {
        rig.play (static_cast<double> (block) / ToneRig::rate, [] (double) { return tempo; });
        rig.beats += 1.37;
    }
    const auto seconds = static_cast<double> (blocks * block) / ToneRig::rate;
    const auto onePriming = static_cast<double> (framesToPrimeOneNote (VoiceStretcher::minimumTimeRatio))
                            + 40.0 * static_cast<double> (elem::SpectralStretcher::frameSizeFor (ToneRig::rate) / 4);
    EXPECT_LE (weightedPriming (rig.work, 1.0), Node::primingFramesPerFrame * (seconds + Node::primingLeewaySeconds) * ToneRig::rate + onePriming);
    std::size_t restarts = 0;
    for (const auto& work : rig.work)
        restarts += work.restarts;
    EXPECT_GE (restarts, 3u);
}

TEST (SampleSeqBounds, a_note_transposed_up_reads_at_most_32_source_frames_a_frame_at_the_fastest_stretch)
{
    // The sample at 1 bpm, the host at 10,000: the stretch is held at 1/32 before the
    // transposition (16 times faster) reads the source faster still.
    constexpr double seconds = 1.0;
    const auto speed = std::pow (2.0, 48.0 / 12.0);
    ToneRig rig (2.0, block);
    rig.stretch (SampleSeqLimits::minimumBpm, 48.0);
    rig.sequence ({ { 0.0, 1.0 } }, 1.0e6);
    rig.play (seconds, [] (double) { return SampleSeqLimits::maximumBpm; });
    double sourceFrames = 0.0;
    for (const auto& work : rig.work)
        sourceFrames += static_cast<double> (work.framesStretched + work.framesPrimed) * speed;
    const auto onePriming = static_cast<double> (framesToPrimeOneNote (VoiceStretcher::minimumTimeRatio * speed)) * speed;
    EXPECT_LE (sourceFrames, (1.0 / VoiceStretcher::minimumTimeRatio + 1.0) * seconds * ToneRig::rate + onePriming);
}

// Reading the source of a note transposed up costs its reader's work a frame read (more the
// faster it reads): at the fastest stretch the frames read a frame played are held so that this
// work stays within what the node's charge pays for it, whatever the transposition and block.
TEST (SampleSeqBounds, a_note_transposed_up_at_the_fastest_stretch_reads_within_what_its_charge_pays_for)
{
    constexpr double seconds = 2.0;
    for (const double shift : { 0.1, 1.0, 7.0, 12.0, 24.0, 30.0, 48.0 })
        for (const std::size_t blockFrames : { std::size_t { 16 }, block, std::size_t { 8192 } })
        {
            SCOPED_TRACE (std::to_string (shift) + " semitones, blocks of " + std::to_string (blockFrames));
            const auto speed = std::pow (2.0, shift / 12.0);
            ToneRig rig (2.0, blockFrames);
            rig.stretch (SampleSeqLimits::minimumBpm, shift);
            rig.sequence ({ { 0.0, 1.0 } }, 1.0e6);
            rig.play (seconds, [] (double) { return SampleSeqLimits::maximumBpm; });
            // The first half second holds the note's start (primed at once, with its own
            // allowance); what follows is read while playing.
            double reading = 0.0;
            std::size_t frames = 0;
            for (std::size_t b = static_cast<std::size_t> (0.5 * ToneRig::rate) / blockFrames; b < rig.work.size(); ++b, frames += blockFrames)
                reading += static_cast<double> (rig.work[b].framesStretched) * elem::DecimatingReader::workPerFrameRead (speed);
            ASSERT_GT (frames, 0u);
            EXPECT_GT (reading, 0.0);
            // Within the charge, to the stretcher's own granularity of reading (a few percent).
            EXPECT_LE (reading / static_cast<double> (frames), 1.05 * static_cast<double> (StretcherSetCharge::readingFasterWorkPerFrame));
        }
}

TEST (SampleSeqBounds, sixteenth_notes_at_a_fast_tempo_and_half_the_sample_speed_all_restart)
{
    // 174 bpm, a sample of 87 bpm: a restart every 86 ms, each note primed ahead of its event.
    for (const double shift : { 0.0, 7.0 })
    {
        ToneRig rig (4.0, 512);
        rig.stretch (87.0, shift);
        rig.sequence ({ { 0.0, 1.0 }, { 0.25, 1.0 }, { 0.5, 1.0 }, { 0.75, 1.0 } }, 1.0);
        constexpr double seconds = 4.0;
        rig.play (seconds, [] (double) { return 174.0; });
        std::size_t restarts = 0;
        for (const auto& work : rig.work)
            restarts += work.restarts;
        const auto noteOns = static_cast<std::size_t> (std::ceil (seconds * 174.0 / 60.0 * 4.0));
        EXPECT_GE (restarts, noteOns - 1) << "shift " << shift;
    }
}

TEST (SampleSeqBounds, of_two_stretched_note_ons_in_one_block_the_second_starts_on_its_event)
{
    // A note-on 100 frames into a block of 512, cut 50 frames later, and another 300 frames
    // into it: the first would cost a restart for 50 frames of sound.
    ToneRig rig (2.0, block);
    rig.stretch (100.0, 0.0);
    const auto beatOf = [] (double frame) { return samplesToBeats (frame, 120.0, ToneRig::rate); };
    constexpr std::size_t blockStart = 47 * block; // 24,064: about half a second in
    rig.sequence ({ { 0.0, 0.0 }, { beatOf (blockStart + 100), 1.0 }, { beatOf (blockStart + 150), 0.0 }, { beatOf (blockStart + 300), 1.0 } }, 4.0);
    rig.node.setProperty ("fadeOutMs", Value (0.0), rig.resources);
    const auto out = rig.play (1.0, [] (double) { return 120.0; });

    EXPECT_LT (rms (out, 0, blockStart + 300), 1.0e-6) << "the first note does not sound";
    EXPECT_GT (rms (out, blockStart + 300, 4800), 0.25) << "the second sounds from its event";
    EXPECT_GT (std::abs (out[blockStart + 301]) + std::abs (out[blockStart + 302]) + std::abs (out[blockStart + 303]), 0.0f);
    for (const auto& work : rig.work)
        EXPECT_LE (work.restarts, 1u);
}

} // namespace
} // namespace revura::test
