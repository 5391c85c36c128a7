#pragma once

#include "engine/BeatClock.h"
#include "engine/nodes/SampleSeqCursor.h"
#include "engine/nodes/SampleSeqFadeOut.h"
#include "engine/nodes/SampleSeqFades.h"
#include "engine/nodes/SampleSeqRecords.h"
#include "engine/nodes/SampleSeqVoice.h"
#include "engine/nodes/StretcherSetCharge.h"

#include "elem/AudioThreadHandoff.h"
#include "elem/GraphNode.h"
#include "elem/DecimatingReader.h"
#include "elem/SpectralStretcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace revura
{

/** "revura::sample_seq_stretch": plays one shared sample as a looping pattern of notes that
    follows the host's transport, time-stretched so that the sample's tempo follows the host's.

    Inputs (first sample of each block): 0 host position in beats, 1 host tempo in bpm (0 or
    less, or not finite, counts as 120), 2 playing (not 0). Outputs: left and right (a one-output
    node carries the left channel). With fewer than three inputs it is silent.

    Properties: "stretchInfo" {path, sampleBpm, shift, sourceStartMs?, startPosBeats?,
    endPosBeats?, loopPoints? {startBeat, endBeat}}, "seqInfo" {seq: [{value, time}],
    sequenceLengthInBeats}, "fadeInMs" and "fadeOutMs" (8 by default, 0 to maximumFadeMs; other
    numbers are refused with 6). Every note-on restarts the sample at its start point; entering
    a note in its middle (a start, a locate) starts it at the matching offset with a fade-in;
    stops, restarts, locates and changes of settings fade the old sound out over the whole
    fadeOutMs, the old note playing on (stretched as it was) under the fade. A host position
    that differs from the node's own by less than 16 samples plus one rounding step of the
    position input counts as steady, so long songs never re-seek.

    Limits (SampleSeqLimits), applied before anything is converted to frames: the host tempo
    and sampleBpm are held within 1 to 10,000 bpm, event times and the start, end and loop
    points within a million beats either way of 0, and the sequence's length within 0.001 to a
    million beats.

    The stretch (sample bpm / host tempo) and the transposition use a VoiceStretcher only when
    they change something; otherwise the sample is copied exactly. The node has three
    stretchers, made on the message thread when the first settings that may need them arrive:
    one plays the current note, one is primed with the next note's start during the 200 ms
    before it and takes over at the note's event, so stretched notes start on time, and one
    plays the note fading out. When the host starts or locates (or the settings change) where a
    stretched note sounds, the note is primed over the next 40 ms, which is how late it then
    sounds, picking up at the matching point with a fade-in; an event while it waits decides at
    once. Host tempo changes reach the playing stretchers as a new time ratio, block by block.
    The stretch is held within 1/32 to 32 times the sample's speed, and the transposition
    within four octaves either way; notes transposed up, whose source is read faster, are held
    at a slower fastest stretch (SampleSeqVoice::fastestRatioFor: about 1/4 to 1/10.8), so that
    reading stays within what the node's charge pays for. Settings that transpose up reserve
    that reading's work (StretcherSetCharge::readingFasterWorkPerFrame) when they are set, or
    are refused with 9.

    A block's work does not grow with the sequence: a stretcher is restarted at most once per
    block, and the next note's priming is spread over 20 ms at least. A stretched note-on does
    not restart the sample (what played before goes on, or the silence) when another note-on
    follows within the same block (the block's last one wins), or when it comes less than 20 ms
    after the last start before its stretcher is ready; a note-on that finds the block's
    restart spent starts in the next block as a locate does. Priming a note reads more of the
    sample the faster it plays (32 times the note's first frames at 1/32 of its time), so the
    work priming takes per second is bounded too (primingFramesPerFrame): a stretched note-on
    that comes before earlier priming is paid for is treated as one that comes too soon, and a
    locate waits for it. Copied notes restart at every event, as that costs nothing.
    lastBlockWork() counts what the last block did.

    Its parts: the notes' voice, lanes and stretchers (SampleSeqVoice.h), the note fading out
    and its hand-over (SampleSeqFadeOut), the fade-in (NoteFadeIn), the place in the sequence
    (SampleSeqCursor); this node follows the host and decides which lane plays when.

    Threads: setProperty on the message thread; process (and lastBlockWork) on the audio thread,
    which never allocates, frees or locks: records and stretchers arrive through hand-offs that
    keep them alive on the message thread.
*/
template <typename FloatType>
class StereoSampleSeqNode : public elem::GraphNode<FloatType>
{
public:
    /** Semitones a note may be transposed by, either way. */
    static constexpr float maximumShift = 48.0f;

    /** The longest fade-in or fade-out, in milliseconds. */
    static constexpr double maximumFadeMs = 10000.0;

    /** How late a stretched note sounds when the host starts or locates (or the settings
        change) while it plays: its stretcher is primed over this time instead of in one block. */
    static constexpr double startLatencySeconds = 0.04;

    /** How soon after a stretched note started the next may restart the sample, unless its
        stretcher is ready by then: the next note's priming is spread over at least this time. */
    static constexpr double restartSpacingSeconds = 0.02;

    /** What one block did: stretcher restarts, and source frames fed to stretchers while
        priming a note's start and while playing (fade-outs included). */
    struct BlockWork
    {
        std::size_t restarts = 0;
        std::size_t framesPrimed = 0;
        std::size_t framesStretched = 0;
        std::size_t stepsPrimed = 0; ///< the stretchers' transform steps while priming
    };

    /** What priming may take per frame played, on average, in source frames read at the
        sample's speed (a frame read for a transposition up counts as many times as it is
        faster, a transform step as a hop of frames; each costs about 7 ns): a restart waits
        while earlier ones primed more than the next primingLeewaySeconds pay for. Notes at the
        sample's speed may then restart every 60 ms on average, at 32 times its speed every
        170 ms, at any rate; a restart is 300 us of work at 48 kHz, 1 ms at 32 times the speed. */
    static constexpr double primingFramesPerFrame = 16.0;
    static constexpr double primingLeewaySeconds = 0.1;

    /** budgets: the runtime's, which the stretchers are charged to (none outside a runtime). */
    StereoSampleSeqNode (elem::NodeId id, double sampleRate, int blockSize, elem::RuntimeServices* budgets = nullptr)
        : elem::GraphNode<FloatType> (id, sampleRate, blockSize),
          maxBlock (static_cast<std::size_t> (std::max (blockSize, 1))),
          primingLead (static_cast<std::size_t> (0.2 * sampleRate)),
          startLatency (static_cast<std::size_t> (startLatencySeconds * sampleRate)),
          restartSpacing (static_cast<std::size_t> (restartSpacingSeconds * sampleRate)),
          framesPerPrimingStep (static_cast<double> (elem::SpectralStretcher::frameSizeFor (sampleRate) / 4)),
          primingLeeway (primingLeewaySeconds * sampleRate * primingFramesPerFrame),
          services (budgets),
          sinceNoteStart (restartSpacing),
          fadeOut (sampleRate, maxBlock),
          scratchRight (maxBlock, 0.0f)
    {
    }

    int setProperty (const std::string& key, const elem::js::Value& value, elem::SharedResourceMap& resources) override
    {
        if (key == "stretchInfo")
        {
            auto parsed = parseStretchInfo (value, resources);
            if (const auto* code = std::get_if<int> (&parsed))
                return *code;
            auto& record = std::get<SampleStretchRecord> (parsed);
            if (record.resource != nullptr)
            {
                // Settings that transpose up cost more to read (kept once reserved: a note of
                // them may fade out under later settings), with weights made here for their speed.
                std::optional<elem::FrameReservation> readingCharge;
                if (record.shift > 0.0f && ! readingFasterCharge && ! StretcherSetCharge::reserveReadingFaster (services, readingCharge))
                    return elem::ReturnCode::LimitExceeded;
                if (record.shift > 0.0f && ! (record.reading = readingWeightsFor (transpositionOf (record))))
                    return elem::ReturnCode::LimitExceeded;
                // The stretchers are published before the record, so the audio thread that sees
                // the record sees them too.
                if ((record.sampleBpm || record.shift != 0.0f) && ! stretchersMade)
                {
                    auto charge = StretcherSetCharge::reserve (services, this->getSampleRate());
                    if (! charge)
                        return elem::ReturnCode::LimitExceeded;
                    elem::DecimatingReader::prepare();
                    stretchersMade = stretchers.publish (std::make_shared<SampleSeqStretchers> (this->getSampleRate(), std::move (*charge)));
                }
                if (readingCharge)
                    readingFasterCharge.emplace (std::move (*readingCharge));
                stretchRecords.publish (std::make_shared<SampleStretchRecord> (std::move (record)));
            }
        }
        else if (key == "seqInfo")
        {
            auto parsed = parseSequenceInfo (value);
            if (const auto* code = std::get_if<int> (&parsed))
                return *code;
            sequenceRecords.publish (std::make_shared<SampleSequenceRecord> (std::move (std::get<SampleSequenceRecord> (parsed))));
        }
        else if (key == "fadeInMs" || key == "fadeOutMs")
        {
            if (! value.isNumber())
                return elem::ReturnCode::InvalidPropertyType;
            const auto ms = value.getNumber();
            if (! (ms >= 0.0 && ms <= maximumFadeMs))
                return elem::ReturnCode::InvalidPropertyValue;
            (key == "fadeInMs" ? fadeInMs : fadeOutMs).store (ms);
        }
        return elem::GraphNode<FloatType>::setProperty (key, value);
    }

    std::size_t outputCount (std::size_t) const override { return 2; }

    void process (const elem::BlockContext<FloatType>& ctx) override
    {
        work = {};
        primedThisBlock = false;
        const auto n = ctx.numSamples;
        if (ctx.numOutputChannels == 0)
            return;
        left = ctx.outputData[0];
        right = ctx.numOutputChannels > 1 ? ctx.outputData[1] : scratchRight.data();
        if (ctx.numInputChannels < 3 || n > maxBlock)
        {
            silence (0, n);
            return;
        }

        const auto positionInput = static_cast<float> (ctx.inputData[0][0]);
        const auto position = static_cast<double> (positionInput);
        const auto tempoInput = static_cast<double> (ctx.inputData[1][0]);
        const auto tempo = tempoInput > 0.0 && std::isfinite (tempoInput) ? std::clamp (tempoInput, SampleSeqLimits::minimumBpm, SampleSeqLimits::maximumBpm) : 120.0;
        // A position that is not a number plays nothing rather than poisoning the node's own.
        const bool playing = ctx.inputData[2][0] != FloatType (0) && ctx.active && std::isfinite (position);
        const auto sampleRate = this->getSampleRate();

        // The position input is a float: far into a song its rounding step alone exceeds 16
        // samples, so a steady transport is told from a jump with that step allowed for, and the
        // node keeps its own (double) position while the host's stays within it.
        const auto roundingStep = static_cast<double> (std::nextafter (std::abs (positionInput), std::numeric_limits<float>::infinity()) - std::abs (positionInput));
        const auto tolerance = 16.0 + beatsToSamples (roundingStep, tempo, sampleRate);
        const bool jumped = ! hasPosition || ! (std::abs (beatsToSamples (position - beatPosition, tempo, sampleRate)) < tolerance);
        if (jumped && std::isfinite (position))
            beatPosition = position;
        hasPosition = std::isfinite (position);
        const bool tempoChanged = tempo != lastTempo;
        lastTempo = tempo;

        const bool newSequence = cursor.follow (sequenceRecords.current(), beatPosition);
        const auto& newestStretch = stretchRecords.currentShared();
        const bool newStretch = newestStretch != voice.record;
        set = stretchers.current(); // after the records: see setProperty

        const bool active = playing && ! cursor.empty() && newestStretch != nullptr;
        const bool wasSounding = sounding;
        const bool changed = newStretch || jumped || newSequence || restartDeferred;
        restartDeferred = false;

        sounding = wasSounding && active;
        if ((wasSounding && ! active) || (sounding && changed))
            startFadeOut();
        if (newStretch)
        {
            applyStretch (newestStretch, tempo);
            sounding = active;
        }
        else if (tempoChanged && voice.record != nullptr)
            followTempo (tempo);
        if (tempoChanged)
            fadeOut.followTempo (tempo);

        if (! active)
            pendingFrames = 0;
        // While it plays on, the events decide what sounds: a silent block seeks only when it
        // starts playing (seeking in every silent one would keep restarting what is primed).
        if (active && (! wasActive || changed))
            seek (tempo, false);
        else if (active && sounding && pendingFrames == 0 && lanes[current].ready && lanes[current].stretcher == nullptr && stretching())
            seek (tempo, true); // the host's tempo moved a copied note off the sample's tempo

        wasActive = active;
        if (active)
            render (n, tempo);
        else
        {
            silence (0, n);
            fadeOut.addTo (left, right, n, work.framesStretched);
        }
        payForPriming (n);
    }

    /** Audio thread (or the thread that calls process, between blocks): what the last block did. */
    const BlockWork& lastBlockWork() const noexcept { return work; }

private:
    /** Message thread: weights for reading at `speed`, those of the newest settings when they
        read at it, else made and their memory reserved; null when the memory budget has no room. */
    std::shared_ptr<const SampleReadingWeights> readingWeightsFor (double speed)
    {
        if (const auto* newest = stretchRecords.latest(); newest != nullptr && newest->reading != nullptr && newest->reading->weights.speed() == speed)
            return newest->reading;
        std::optional<elem::FrameReservation> memory;
        if (services != nullptr)
        {
            auto reserved = services->memoryBytes.reserve (elem::DecimatingReader::Weights::bytesFor (speed));
            if (! reserved)
                return nullptr;
            memory.emplace (std::move (*reserved));
        }
        return std::make_shared<const SampleReadingWeights> (SampleReadingWeights { elem::DecimatingReader::Weights (speed), std::move (memory) });
    }

    using Lane = SampleSeqLane;

    //==============================================================================
    // Audio thread.

    bool stretching() const noexcept { return set != nullptr && (voice.ratio != 1.0 || voice.transposition != 1.0); }

    /** The stretcher's time ratio: the stretch, and the transposition's change of reading speed. */
    double timeRatio() const noexcept { return voice.ratio * voice.transposition; }

    void applyStretch (const std::shared_ptr<const SampleStretchRecord>& newest, double tempo) noexcept
    {
        const auto& record = *newest;
        const auto sampleRate = this->getSampleRate();
        const auto bpmFor = record.sampleBpm.value_or (tempo);
        const auto frames = record.resource->numFrames();
        auto& source = voice.source;
        voice.record = newest;
        source.resource = record.resource.get();
        source.start = sampleCountFrom (std::round (record.sourceStartMs / 1000.0 * sampleRate)) + sampleCountFrom (beatsToSamples (record.startPosBeats, bpmFor, sampleRate));
        source.end = record.endPosBeats ? std::min (frames, sampleCountFrom (beatsToSamples (*record.endPosBeats, bpmFor, sampleRate))) : frames;
        source.loopStart = source.loopEnd = 0;
        if (record.loopBeats)
        {
            // A loop reaching past the end sample ends there; one that collapses is no loop.
            source.loopStart = static_cast<std::size_t> (beatsToSampleIndex (record.loopBeats->first, bpmFor, sampleRate));
            source.loopEnd = std::min (source.end, static_cast<std::size_t> (beatsToSampleIndex (record.loopBeats->second, bpmFor, sampleRate)));
        }
        voice.transposition = transpositionOf (record);
        // Up, the source is read faster into the stretcher; down, the stretcher's output slower.
        source.speed = std::max (voice.transposition, 1.0);
        source.weights = record.reading != nullptr ? &record.reading->weights : nullptr;
        voice.ratio = SampleSeqVoice::ratioFor (record, tempo, voice.transposition);
        // The lanes played the old settings' notes: nothing of them is played on.
        lanes[0] = lanes[1] = Lane {};
        standbyPrimed = false;
        pendingFrames = 0;
    }

    /** The pitch factor of a record's shift. */
    static double transpositionOf (const SampleStretchRecord& record) noexcept
    {
        return std::pow (2.0, static_cast<double> (std::clamp (record.shift, -maximumShift, maximumShift)) / 12.0);
    }

    void followTempo (double tempo) noexcept
    {
        voice.ratio = SampleSeqVoice::ratioFor (*voice.record, tempo, voice.transposition);
        for (auto& lane : lanes)
            if (lane.stretcher != nullptr)
                lane.stretcher->setTimeRatio (timeRatio());
    }

    /** What this block primed is owed; the block's frames pay primingFramesPerFrame each. */
    void payForPriming (std::size_t n) noexcept
    {
        const auto primed = static_cast<double> (work.framesPrimed) * std::max (voice.source.speed, 1.0)
                            + static_cast<double> (work.stepsPrimed) * framesPerPrimingStep;
        primingOwed = std::max (primingOwed + primed - static_cast<double> (n) * primingFramesPerFrame, 0.0);
    }

    /** Whether what earlier restarts primed is (nearly) paid for, so that another may restart. */
    bool primingPaid() const noexcept { return primingOwed <= primingLeeway; }

    /** Runs at most budget steps of a lane's priming, counting them. */
    void prime (Lane& lane, std::size_t budget) noexcept
    {
        const auto before = lane.stretcher->primingWork();
        lane.stretcher->prime (lane.reader (voice.source, work.framesPrimed), budget);
        work.stepsPrimed += before - lane.stretcher->primingWork();
    }

    /** Restarts a stretcher for the lane not playing, one that neither the playing lane nor the
        fade-out uses; false when this block has already restarted one, or earlier priming is
        not paid for enough. */
    bool restartStandbyStretcher() noexcept
    {
        auto& lane = lanes[1 - current];
        lane = Lane {};
        if (work.restarts > 0 || ! primingPaid())
            return false;
        for (auto& stretcher : set->all)
            if (&stretcher != lanes[current].stretcher && &stretcher != fadeOut.stretcher())
                lane.stretcher = &stretcher;
        lane.stretcher->restart (timeRatio(), std::min (voice.transposition, 1.0));
        ++work.restarts;
        return true;
    }

    /** Prepares the lane not playing (the playing one may still owe a fade-out) to play the
        current note from offset frames after its event; null when its stretcher cannot be
        restarted in this block. */
    Lane* laneForNote (std::size_t offset) noexcept
    {
        auto& lane = lanes[1 - current];
        standbyPrimed = false;
        pendingFrames = 0;
        lane = Lane {};
        if (stretching() && ! restartStandbyStretcher())
            return nullptr;
        const auto sourceOffset = static_cast<double> (offset) / voice.ratio;
        lane.position = std::min (static_cast<double> (voice.source.start) + std::floor (sourceOffset), static_cast<double> (voice.source.end));
        lane.ready = true;
        return &lane;
    }

    /** Starts the current note now, offset frames after its event; a stretched one is primed
        at once. False when its stretcher cannot be restarted in this block. */
    bool startNote (std::size_t offset) noexcept
    {
        auto* lane = laneForNote (offset);
        if (lane == nullptr)
            return false;
        if (lane->stretcher != nullptr)
            prime (*lane, std::numeric_limits<std::size_t>::max());
        takeOver();
        return true;
    }

    /** Finds the note at the node's position and starts it. A copied note starts at once; a
        stretched one after startLatency, primed until then, with a fade-in. keepPlaying: the
        note playing now goes on until the new one takes over (a change from copying to
        stretching); otherwise it has been faded out and the wait is silent. */
    void seek (double tempo, bool keepPlaying) noexcept
    {
        const BeatClock clock { tempo, this->getSampleRate(), cursor.lengthBeats() };
        const auto currentEvent = cursor.seek (beatPosition);

        // A lane primed for the next note-on holds the note's start wherever the host is: a
        // seek that finds no note sounding (a start or a locate into a rest) keeps it.
        sounding = currentEvent->second >= 1.0f;
        if (! sounding)
            return;

        const auto offset = static_cast<std::size_t> (samplesSinceBeat (beatPosition, clock, currentEvent->first));
        if (! stretching())
        {
            startNote (offset);
            if (offset != 0)
                startFadeIn();
            return;
        }
        // When the next event comes before the note could start, the event decides: the wait
        // needs no stretcher (and leaves the block's restart to that event).
        const auto untilEvent = cursor.framesUntilNext (beatPosition, clock);
        if (untilEvent != 0 && untilEvent < startLatency)
        {
            lanes[1 - current] = Lane {};
            standbyPrimed = false;
        }
        else if (laneForNote (offset + startLatency) == nullptr)
        {
            // Earlier priming is not paid for yet: the next block seeks again (a copied note
            // that plays on is sought again while it plays).
            restartDeferred = ! keepPlaying;
            return;
        }
        pendingFrames = std::max<std::size_t> (startLatency, 1);
        pendingKeepsPlaying = keepPlaying;
    }

    void startFadeIn() noexcept { fadeIn.start (sampleCountFrom (std::round (fadeInMs.load (std::memory_order_relaxed) / 1000.0 * this->getSampleRate()))); }

    /** While a stretched note waits to start, primes it, spread over the blocks left. */
    void primePending (std::size_t blockFrames) noexcept
    {
        auto& lane = lanes[1 - current];
        if (pendingFrames == 0 || ! lane.ready || lane.stretcher == nullptr || lane.stretcher->isPrimed() || primedThisBlock)
            return;
        primeShare (lane, pendingFrames, blockFrames);
    }

    /** The waiting note takes over, fading in (and the one that went on meanwhile fades out). */
    void completePending() noexcept
    {
        pendingFrames = 0;
        if (! lanes[1 - current].ready)
            return;
        if (pendingKeepsPlaying)
            startFadeOut();
        takeOver();
        startFadeIn();
    }

    /** Primes a waiting lane with its share of the work left for this block, the work spread
        over the blocks that `frames` frames span. */
    void primeShare (Lane& lane, std::size_t frames, std::size_t blockFrames) noexcept
    {
        const auto perBlock = std::max<std::size_t> (blockFrames, 1);
        const auto blocksLeft = std::max<std::size_t> ((frames + perBlock - 1) / perBlock, 1);
        prime (lane, lane.stretcher->primingWork() / blocksLeft + 1);
        primedThisBlock = true;
    }

    /** The lane not playing takes over: its note starts now. */
    void takeOver() noexcept
    {
        current = 1 - current;
        sinceNoteStart = 0;
    }

    /** Ahead of a note-on that a stretched note will restart at, primes the lane not playing
        with the note's start, spreading the work over the blocks left until the event (and
        over restartSpacing at least after the last start, when note-ons come faster). */
    void primeStandby (std::size_t until, std::size_t blockFrames) noexcept
    {
        if (! stretching() || pendingFrames > 0 || ! cursor.nextIsNoteOn() || until > primingLead)
            return;
        auto& lane = lanes[1 - current];
        if (! standbyPrimed)
        {
            if (! restartStandbyStretcher())
                return; // this block's restart is spent: the next block starts it
            lane.position = static_cast<double> (std::min (voice.source.start, voice.source.end));
            lane.ready = true;
            standbyPrimed = true;
        }
        if (lane.stretcher->isPrimed() || primedThisBlock)
            return;
        primeShare (lane, std::max (until, restartSpacing - std::min (sinceNoteStart, restartSpacing)), blockFrames);
    }

    /** Whether a stretched note-on now would restart the sample: its primed lane is ready, or
        the playing note started restartSpacing or more ago and earlier priming is paid for (the
        new one is then primed at once). */
    bool mayRestartStretched() const noexcept
    {
        const auto& standby = lanes[1 - current];
        return (standbyPrimed && standby.ready && standby.stretcher != nullptr && standby.stretcher->isPrimed())
               || (sinceNoteStart >= restartSpacing && primingPaid());
    }

    /** At a note-on event: the lane primed for it takes over, or the note starts now, or (when
        this block's restart is spent) at the next block, as after a locate. */
    void restartNote() noexcept
    {
        if (standbyPrimed && lanes[1 - current].ready)
        {
            takeOver();
            standbyPrimed = false;
        }
        else if (! startNote (0))
            restartDeferred = true;
    }

    void render (std::size_t n, double tempo) noexcept
    {
        const BeatClock clock { tempo, this->getSampleRate(), cursor.lengthBeats() };
        auto until = cursor.framesUntilNext (beatPosition, clock);
        if (until == 0)
        {
            const bool wasSounding = sounding && (pendingFrames == 0 || pendingKeepsPlaying);
            sounding = cursor.nextIsNoteOn();
            if (wasSounding && ! sounding)
                startFadeOut();
            cursor.advance();
            until = cursor.framesToNext (beatPosition, clock);
        }

        for (std::size_t frame = 0; frame < n;)
        {
            primeStandby (until, n);
            primePending (n);
            const auto segment = std::min ({ n - frame, until, pendingFrames > 0 ? pendingFrames : until });
            if (sounding && voice.record != nullptr && (pendingFrames == 0 || pendingKeepsPlaying))
            {
                lanes[current].play (voice.source, left + frame, right + frame, segment, work.framesStretched);
                fadeIn.apply (left + frame, right + frame, segment);
            }
            else
                silence (frame, segment);
            fadeOut.addTo (left + frame, right + frame, segment, work.framesStretched);

            beatPosition += samplesToBeats (static_cast<double> (segment), tempo, this->getSampleRate());
            sinceNoteStart += segment;
            frame += segment;
            until -= segment;
            const bool silentWait = pendingFrames > 0 && ! pendingKeepsPlaying;
            if (pendingFrames > 0)
            {
                pendingFrames -= segment;
                if (pendingFrames == 0 && until > 0 && sounding)
                    completePending();
            }
            if (until > 0)
                continue;
            // An event before a waiting note started decides; what was silent needs no fade.
            pendingFrames = 0;

            const bool wasSounding = sounding && ! silentWait;
            sounding = cursor.nextIsNoteOn();
            cursor.advance();
            until = cursor.framesToNext (beatPosition, clock);
            // A stretched note that another note-on cuts within this block, or one that comes
            // before the stretcher for it is ready and soon after the last start, would cost a
            // restart for a moment of sound: what played goes on (or the silence). Of note-ons
            // within a block the last wins.
            if (sounding && stretching() && (cursor.noteOnWithin (until, n - frame, clock) || ! mayRestartStretched()))
                continue;
            if (wasSounding)
                startFadeOut();
            if (sounding && voice.record != nullptr)
                restartNote();
        }
    }

    /** The playing note ends: it fades out over fadeOutMs (SampleSeqFadeOut), and the playing
        lane holds no note any more. */
    void startFadeOut() noexcept
    {
        auto& playing = lanes[current];
        if (playing.ready)
            fadeOut.start (voice, playing, sampleCountFrom (std::round (fadeOutMs.load (std::memory_order_relaxed) / 1000.0 * this->getSampleRate())),
                           work.framesStretched);
        playing = Lane {};
    }

    void silence (std::size_t from, std::size_t n) noexcept
    {
        std::fill (left + from, left + from + n, 0.0f);
        std::fill (right + from, right + from + n, 0.0f);
    }

    const std::size_t maxBlock;
    const std::size_t primingLead;
    const std::size_t startLatency;
    const std::size_t restartSpacing;
    const double framesPerPrimingStep; // a transform step of priming counted as source frames
    const double primingLeeway;        // what may be owed when a stretcher restarts

    elem::AudioThreadHandoff<SampleStretchRecord> stretchRecords;
    elem::AudioThreadHandoff<SampleSequenceRecord> sequenceRecords;
    elem::AudioThreadHandoff<SampleSeqStretchers, SampleSeqStretchers> stretchers;
    std::atomic<double> fadeInMs { 8.0 };
    std::atomic<double> fadeOutMs { 8.0 };

    // Message thread.
    elem::RuntimeServices* services;
    bool stretchersMade = false;
    std::optional<elem::FrameReservation> readingFasterCharge; // StretcherSetCharge::readingFasterWorkPerFrame

    // Audio thread.
    SampleSeqVoice voice;
    SampleSeqStretchers* set = nullptr;
    Lane lanes[2];
    int current = 0;
    bool standbyPrimed = false;     // the lane not playing holds the next note-on's start
    std::size_t pendingFrames = 0;  // until the lane not playing starts the current note
    bool pendingKeepsPlaying = false;
    bool restartDeferred = false;   // a note-on found the block's restart spent: seek in the next
    std::size_t sinceNoteStart;     // frames played since the playing lane's note started
    bool primedThisBlock = false;   // a waiting note has had this block's share of priming
    double primingOwed = 0.0;       // primed, not yet paid for: see primingFramesPerFrame
    SampleSeqCursor cursor;
    SampleSeqFadeOut fadeOut;
    NoteFadeIn fadeIn;
    std::vector<float> scratchRight;
    float* left = nullptr;
    float* right = nullptr;
    double lastTempo = 0.0;
    bool hasPosition = false;
    double beatPosition = 0.0;
    bool sounding = false;
    bool wasActive = false;
    BlockWork work;
};

} // namespace revura
