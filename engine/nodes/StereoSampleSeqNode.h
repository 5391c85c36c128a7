#pragma once

#include "engine/BeatClock.h"
#include "engine/nodes/SampleSeqRecords.h"

#include "elem/AudioThreadHandoff.h"
#include "elem/GraphNode.h"
#include "elem/SampleStretcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace revura
{

/** "revura::sample_seq_stretch": plays one shared sample as a looping pattern of notes that
    follows the host's transport, time-stretched so that the sample's tempo follows the host's.

    Inputs (first sample of each block): 0 host position in beats, 1 host tempo in bpm (0 or
    less counts as 120), 2 playing (not 0). Outputs: left and right (a one-output node carries
    the left channel). With fewer than three inputs it is silent.

    Properties: "stretchInfo" {path, sampleBpm, shift, sourceStartMs?, startPosBeats?,
    endPosBeats?, loopPoints? {startBeat, endBeat}}, "seqInfo" {seq: [{value, time}],
    sequenceLengthInBeats}, "fadeInMs" and "fadeOutMs" (8 by default). Every note-on restarts the
    sample at its start point; entering a note in its middle (a start, a locate) starts it at
    the matching offset with a fade-in; stops, restarts, locates of 16 samples or more and
    changes of settings fade the old sound out.

    The stretch (sample bpm / host tempo) and the transposition use a SampleStretcher only when
    they change something, so a stretched note sounds the stretcher's latency (120 ms or more)
    late; a plain copy is exact. Stretchers are set up on the message thread (when "stretchInfo"
    arrives, and in processEvents when the host's tempo has changed the stretch) and handed
    over; until the right one arrives the sample is copied unstretched.

    Threads: setProperty and processEvents on the message thread; process on the audio thread,
    which never allocates, frees or locks: records and stretchers arrive through hand-offs that
    keep them alive on the message thread.
*/
template <typename FloatType>
class StereoSampleSeqNode : public elem::GraphNode<FloatType>
{
public:
    StereoSampleSeqNode (elem::NodeId id, double sampleRate, int blockSize)
        : elem::GraphNode<FloatType> (id, sampleRate, blockSize),
          maxBlock (static_cast<std::size_t> (std::max (blockSize, 1))),
          tailCapacity (static_cast<std::size_t> (0.03 * sampleRate)),
          tail (2, std::vector<float> (tailCapacity, 0.0f)),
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
                newestShift = record.shift;
                newestSampleBpm = record.sampleBpm.value_or (0.0);
                stretchRecords.publish (std::make_shared<SampleStretchRecord> (std::move (record)));
                prepareStretcher();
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
            if (! (value.getNumber() >= 0.0) || ! std::isfinite (value.getNumber()))
                return elem::ReturnCode::InvalidPropertyValue;
            (key == "fadeInMs" ? fadeInMs : fadeOutMs).store (value.getNumber());
        }
        return elem::GraphNode<FloatType>::setProperty (key, value);
    }

    /** Sets up a stretcher when the host's tempo has changed what the sample needs. */
    void processEvents (elem::EventHandler&) override { prepareStretcher(); }

    void process (const elem::BlockContext<FloatType>& ctx) override
    {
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

        const auto position = static_cast<double> (ctx.inputData[0][0]);
        const auto tempoInput = static_cast<double> (ctx.inputData[1][0]);
        const auto tempo = tempoInput > 0.0 ? tempoInput : 120.0;
        const bool playing = ctx.inputData[2][0] != FloatType (0) && ctx.active;
        const auto sampleRate = this->getSampleRate();

        const bool jumped = std::abs (beatsToSamples (position - beatPosition, tempo, sampleRate)) >= 16.0;
        const bool tempoChanged = ! hasTempo || tempo != lastTempo;
        hasTempo = true;
        lastTempo = tempo;
        hostTempo.store (tempo, std::memory_order_relaxed);
        beatPosition = position;

        const auto* newestSequence = sequenceRecords.current();
        const bool newSequence = newestSequence != sequence;
        sequence = newestSequence;
        if (newSequence && sequence != nullptr && ! sequence->events.empty())
        {
            nextEvent = sequence->events.upper_bound (wrapBeats (position, sequence->lengthBeats));
            if (nextEvent == sequence->events.end())
                nextEvent = sequence->events.begin();
        }
        const auto& newestStretch = stretchRecords.currentShared();
        const bool newStretch = newestStretch != voice.record;
        stretcher = stretchers.current();

        const bool active = playing && sequence != nullptr && ! sequence->events.empty() && newestStretch != nullptr;
        const bool wasSounding = sounding;
        const bool changed = newStretch || jumped || tempoChanged || newSequence;

        sounding = wasSounding && active;
        if ((wasSounding && ! active) || (sounding && changed))
            startFadeOut();
        if (newStretch)
        {
            applyStretch (newestStretch, tempo);
            sounding = active;
        }
        else if (tempoChanged && voice.record != nullptr)
        {
            voice.hostTempo = tempo;
            voice.ratio = ratioFor (*voice.record, tempo);
        }
        if (active && (! wasSounding || changed))
            seek (position, tempo);

        if (active)
            render (n, tempo);
        else
        {
            silence (0, n);
            addTail (0, n);
        }
    }

private:
    using Stretcher = elem::SampleStretcher;

    struct Voice
    {
        std::shared_ptr<const SampleStretchRecord> record; // kept across blocks: see currentShared
        double hostTempo = 120.0;
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t loopStart = 0;
        std::size_t loopEnd = 0; // no loop when not above loopStart
        std::size_t position = 0;
        double ratio = 1.0;
    };

    static double ratioFor (const SampleStretchRecord& record, double tempo) noexcept
    {
        return record.sampleBpm && tempo > 0.0 ? *record.sampleBpm / tempo : 1.0;
    }

    /** A sample count from a number of frames that may be negative or not a number. */
    static std::size_t framesFrom (double frames) noexcept
    {
        return frames > 0.0 ? static_cast<std::size_t> (std::min (frames, 9.0e15)) : 0;
    }

    //==============================================================================
    // Message thread.

    void prepareStretcher()
    {
        if (newestSampleBpm <= 0.0 && newestShift == 0.0f)
            return;
        const auto tempo = hostTempo.load (std::memory_order_relaxed);
        const auto ratio = newestSampleBpm > 0.0 ? newestSampleBpm / tempo : 1.0;
        if ((ratio == 1.0 && newestShift == 0.0f) || (ratio == preparedRatio && newestShift == preparedShift))
            return;
        // Rates beyond ten times the sample's speed are left unstretched rather than starved.
        if (ratio < 0.1 || ratio > 10.0)
            return;
        if (stretchers.publish (std::make_shared<PreparedStretcher> (ratio, newestShift, this->getSampleRate(), static_cast<int> (maxBlock))))
        {
            preparedRatio = ratio;
            preparedShift = newestShift;
        }
    }

    //==============================================================================
    // Audio thread.

    bool stretching() const noexcept { return voice.ratio != 1.0 || (voice.record != nullptr && voice.record->shift != 0.0f); }

    /** The stretcher made for the voice's stretch and shift, or null while there is none. */
    Stretcher* voiceStretcher() const noexcept
    {
        if (stretcher == nullptr || voice.record == nullptr || stretcher->ratio != voice.ratio || stretcher->shift != voice.record->shift)
            return nullptr;
        return &stretcher->stretcher;
    }

    void applyStretch (const std::shared_ptr<const SampleStretchRecord>& newest, double tempo) noexcept
    {
        const auto& record = *newest;
        const auto sampleRate = this->getSampleRate();
        const auto bpmFor = record.sampleBpm.value_or (tempo);
        const auto frames = record.resource->numFrames();
        voice.record = newest;
        voice.start = framesFrom (std::round (record.sourceStartMs / 1000.0 * sampleRate)) + framesFrom (beatsToSamples (record.startPosBeats, bpmFor, sampleRate));
        voice.end = record.endPosBeats ? std::min (frames, framesFrom (beatsToSamples (*record.endPosBeats, bpmFor, sampleRate))) : frames;
        voice.loopStart = voice.loopEnd = 0;
        if (record.loopBeats)
        {
            // A loop reaching past the end sample ends there; one that collapses is no loop.
            voice.loopStart = static_cast<std::size_t> (beatsToSampleIndex (record.loopBeats->first, bpmFor, sampleRate));
            voice.loopEnd = std::min (voice.end, static_cast<std::size_t> (beatsToSampleIndex (record.loopBeats->second, bpmFor, sampleRate)));
        }
        voice.hostTempo = tempo;
        voice.ratio = ratioFor (record, tempo);
        voice.position = std::min (voice.start, voice.end);
    }

    void seek (double position, double tempo) noexcept
    {
        const auto& events = sequence->events;
        const BeatClock clock { tempo, this->getSampleRate(), sequence->lengthBeats };
        auto after = events.upper_bound (wrapBeats (position, sequence->lengthBeats));
        const auto current = after == events.begin() ? std::prev (events.end()) : std::prev (after);
        nextEvent = after == events.end() ? events.begin() : after;

        sounding = current->second >= 1.0f;
        if (! sounding)
            return;

        const auto offset = samplesSinceBeat (position, clock, current->first);
        voice.position = std::min (voice.start + framesFrom (static_cast<double> (offset) / voice.ratio), voice.end);
        if (auto* s = voiceStretcher())
            s->reset();
        if (offset != 0)
        {
            fadeInLength = framesFrom (std::round (fadeInMs.load (std::memory_order_relaxed) / 1000.0 * this->getSampleRate()));
            fadeInDone = 0;
        }
    }

    void render (std::size_t n, double tempo) noexcept
    {
        const BeatClock clock { tempo, this->getSampleRate(), sequence->lengthBeats };
        const auto untilNext = [&] {
            const auto until = samplesUntilBeat (beatPosition, clock, nextEvent->first);
            return static_cast<std::size_t> (std::max<std::uint64_t> (until != 0 ? until : lengthInSamples (clock), 1));
        };

        auto until = static_cast<std::size_t> (samplesUntilBeat (beatPosition, clock, nextEvent->first));
        if (until == 0)
        {
            sounding = nextEvent->second >= 1.0f;
            advanceEvent();
            until = untilNext();
        }

        for (std::size_t frame = 0; frame < n;)
        {
            const auto segment = std::min (n - frame, until);
            if (sounding && voice.record != nullptr)
            {
                playVoice (left + frame, right + frame, segment);
                applyFadeIn (frame, segment);
            }
            else
                silence (frame, segment);
            addTail (frame, segment);

            beatPosition += samplesToBeats (static_cast<double> (segment), tempo, this->getSampleRate());
            frame += segment;
            until -= segment;
            if (until > 0)
                continue;

            const bool wasSounding = sounding;
            sounding = nextEvent->second >= 1.0f;
            advanceEvent();
            until = untilNext();
            if (wasSounding && tailPlayed >= tailLength)
                startFadeOut();
            if (sounding && voice.record != nullptr)
            {
                voice.position = std::min (voice.start, voice.end);
                if (auto* s = voiceStretcher())
                    s->reset();
            }
        }
    }

    void advanceEvent() noexcept
    {
        if (++nextEvent == sequence->events.end())
            nextEvent = sequence->events.begin();
    }

    /** n frames of the voice, stretched when that changes something, else copied. */
    void playVoice (float* outLeft, float* outRight, std::size_t n) noexcept
    {
        auto* s = stretching() ? voiceStretcher() : nullptr;
        if (s == nullptr)
        {
            readVoice (outLeft, outRight, n);
            return;
        }
        const auto sourceFrames = s->sourceFramesFor (n);
        readVoice (s->input()[0], s->input()[1], sourceFrames);
        float* outputs[] = { outLeft, outRight };
        s->process (sourceFrames, outputs, 2, n);
    }

    void readVoice (float* outLeft, float* outRight, std::size_t n) noexcept
    {
        const auto& resource = *voice.record->resource;
        const auto channels = resource.numChannels();
        const float* sourceLeft = channels > 0 ? resource.channel (0) : nullptr;
        const float* sourceRight = channels > 1 ? resource.channel (1) : sourceLeft;
        const bool looping = voice.loopEnd > voice.loopStart;

        std::size_t done = 0;
        if (looping && voice.position >= voice.loopEnd)
            voice.position = voice.loopStart + (voice.position - voice.loopStart) % (voice.loopEnd - voice.loopStart);
        while (done < n && sourceLeft != nullptr)
        {
            const auto stop = looping && voice.position < voice.loopEnd ? voice.loopEnd : voice.end;
            const auto count = std::min (n - done, stop > voice.position ? stop - voice.position : 0);
            std::copy_n (sourceLeft + voice.position, count, outLeft + done);
            std::copy_n (sourceRight + voice.position, count, outRight + done);
            voice.position += count;
            done += count;
            if (looping && voice.position == voice.loopEnd)
                voice.position = voice.loopStart;
            else if (count == 0)
                break;
        }
        std::fill (outLeft + done, outLeft + n, 0.0f);
        std::fill (outRight + done, outRight + n, 0.0f);
    }

    void applyFadeIn (std::size_t from, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n && fadeInDone < fadeInLength; ++i, ++fadeInDone)
        {
            const auto gain = static_cast<float> (static_cast<double> (fadeInDone) / static_cast<double> (fadeInLength));
            left[from + i] *= gain;
            right[from + i] *= gain;
        }
    }

    /** Renders what the voice would play next into the tail, to be faded out from here on. The
        fade is at most one tail long (30 ms). */
    void startFadeOut() noexcept
    {
        tailPlayed = 0;
        tailLength = 0;
        if (voice.record == nullptr)
            return;
        tailLength = std::min (tailCapacity, framesFrom (std::round (fadeOutMs.load (std::memory_order_relaxed) / 1000.0 * this->getSampleRate())));
        for (std::size_t done = 0; done < tailLength; done += maxBlock)
            playVoice (tail[0].data() + done, tail[1].data() + done, std::min (maxBlock, tailLength - done));
    }

    void addTail (std::size_t from, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n && tailPlayed < tailLength; ++i, ++tailPlayed)
        {
            const auto gain = static_cast<float> (1.0 - static_cast<double> (tailPlayed) / static_cast<double> (tailLength));
            left[from + i] += tail[0][tailPlayed] * gain;
            right[from + i] += tail[1][tailPlayed] * gain;
        }
    }

    void silence (std::size_t from, std::size_t n) noexcept
    {
        std::fill (left + from, left + from + n, 0.0f);
        std::fill (right + from, right + from + n, 0.0f);
    }

    /** A stretcher with the stretch and shift it was made for. */
    struct PreparedStretcher
    {
        PreparedStretcher (double ratioIn, float shiftIn, double sampleRate, int blockSize)
            : ratio (ratioIn), shift (shiftIn), stretcher (2, sampleRate, blockSize, ratioIn, shiftIn)
        {
        }

        double ratio;
        float shift;
        Stretcher stretcher;
    };

    const std::size_t maxBlock;
    const std::size_t tailCapacity;

    elem::AudioThreadHandoff<SampleStretchRecord> stretchRecords;
    elem::AudioThreadHandoff<SampleSequenceRecord> sequenceRecords;
    elem::AudioThreadHandoff<PreparedStretcher, PreparedStretcher> stretchers;
    std::atomic<double> fadeInMs { 8.0 };
    std::atomic<double> fadeOutMs { 8.0 };
    std::atomic<double> hostTempo { 120.0 }; // written by the audio thread, read when preparing stretchers

    // Message thread.
    double newestSampleBpm = 0.0;
    float newestShift = 0.0f;
    double preparedRatio = 1.0;
    float preparedShift = 0.0f;

    // Audio thread.
    Voice voice;
    const SampleSequenceRecord* sequence = nullptr;
    std::map<double, float>::const_iterator nextEvent;
    PreparedStretcher* stretcher = nullptr;
    std::vector<std::vector<float>> tail;
    std::size_t tailLength = 0;
    std::size_t tailPlayed = 0;
    std::size_t fadeInLength = 0;
    std::size_t fadeInDone = 0;
    std::vector<float> scratchRight;
    float* left = nullptr;
    float* right = nullptr;
    double lastTempo = 120.0;
    bool hasTempo = false;
    double beatPosition = 0.0;
    bool sounding = false;
};

} // namespace revura
