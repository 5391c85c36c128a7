#pragma once

#include "engine/nodes/SampleSeqFades.h"
#include "engine/nodes/SampleSeqVoice.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace revura
{

/**
    The note that fades out when the stretched sample-sequence node's playing note ends: it plays
    on through the lane it played in (with its stretcher), from the source it had, under a
    linear fade. When a newer note ends while it still runs, it hands over: its next few
    milliseconds go on from a buffer, ramped down (FadeHandOver), and its lane and stretcher are
    free at once.

    Threads: constructed on the message thread (its buffers sized); used on the audio thread,
    which never allocates.
*/
class SampleSeqFadeOut
{
public:
    SampleSeqFadeOut (double sampleRate, std::size_t maxBlockFrames)
        : maxBlock (maxBlockFrames), fadeLeft (maxBlockFrames, 0.0f), fadeRight (maxBlockFrames, 0.0f), handOver (sampleRate)
    {
    }

    /** The stretcher the running fade plays through (null when none). */
    const VoiceStretcher* stretcher() const noexcept { return lane.stretcher; }

    /** The note `voice` played in `playing` fades out over `length` frames (none: it stops);
        a fade that still runs hands over. `stretched` counts the source frames read. */
    void start (const SampleSeqVoice& voice, const SampleSeqLane& playing, std::size_t length, std::size_t& stretched) noexcept
    {
        handOverRunning (stretched);
        if (length == 0 || voice.record == nullptr)
            return;
        record = voice.record;
        source = voice.source;
        transposition = voice.transposition;
        lane = playing;
        this->length = length;
    }

    /** The running fade's stretch follows the host's tempo. */
    void followTempo (double tempo) noexcept
    {
        if (record != nullptr && lane.stretcher != nullptr)
            lane.stretcher->setTimeRatio (SampleSeqVoice::ratioFor (*record, tempo, transposition) * transposition);
    }

    /** Adds the next n frames of the fade (and of what an earlier one handed over) to the outputs. */
    void addTo (float* left, float* right, std::size_t n, std::size_t& stretched) noexcept
    {
        handOver.addTo (left, right, n);
        if (record == nullptr)
            return;
        const auto count = std::min (n, length - played);
        lane.play (source, fadeLeft.data(), fadeRight.data(), count, stretched);
        for (std::size_t i = 0; i < count; ++i, ++played)
        {
            const auto gain = fadeOutGain (played, length);
            left[i] += fadeLeft[i] * gain;
            right[i] += fadeRight[i] * gain;
        }
        if (played == length)
            stop();
    }

private:
    /** Renders the running fade's next frames into the hand-over, block by block, and ends it. */
    void handOverRunning (std::size_t& stretched) noexcept
    {
        if (record != nullptr)
        {
            handOver.begin (std::min (handOver.rampFrames(), length - played));
            for (std::size_t done = 0; done < handOver.rampFrames() && played + done < length;)
            {
                const auto count = std::min ({ maxBlock, handOver.rampFrames() - done, length - played - done });
                lane.play (source, fadeLeft.data(), fadeRight.data(), count, stretched);
                handOver.add (fadeLeft.data(), fadeRight.data(), done, count, [this] (std::size_t at) { return fadeOutGain (played + at, length); });
                done += count;
            }
        }
        stop();
    }

    void stop() noexcept
    {
        record = nullptr;
        source = {};
        transposition = 1.0;
        lane = {};
        length = played = 0;
    }

    const std::size_t maxBlock;
    std::shared_ptr<const SampleStretchRecord> record; // keeps the note's sample alive; null when none runs
    SampleVoiceSource source;
    double transposition = 1.0;
    SampleSeqLane lane;
    std::size_t length = 0;
    std::size_t played = 0;
    std::vector<float> fadeLeft, fadeRight;
    FadeHandOver handOver;
};

} // namespace revura
