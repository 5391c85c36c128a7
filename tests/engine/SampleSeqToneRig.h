#pragma once

#include "NodeTestSupport.h"

#include "engine/BeatClock.h"
#include "engine/nodes/StereoSampleSeqNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace revura::test
{

/** A stretched sample-sequence node at 48 kHz with a 441 Hz tone (amplitude 0.5) of the given
    length as its sample, and a host whose position advances with its tempo, block by block;
    the node's work in every block played is kept. */
struct ToneRig
{
    static constexpr double rate = 48000.0;

    explicit ToneRig (double toneSeconds, std::size_t blockFrames = 128) : block (blockFrames), node (1, rate, static_cast<int> (blockFrames))
    {
        std::vector<float> tone (static_cast<std::size_t> (toneSeconds * rate));
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 441.0 * static_cast<double> (i) / rate));
        const float* channels[] = { tone.data() };
        resources.add ("tone", std::make_shared<elem::AudioBufferResource> (channels, 1, tone.size()));
    }

    void stretch (double sampleBpm, double shift, elem::js::Object extra = {})
    {
        extra.insert_or_assign ("path", "tone");
        extra.insert_or_assign ("sampleBpm", sampleBpm);
        extra.insert_or_assign ("shift", shift);
        ASSERT_EQ (node.setProperty ("stretchInfo", elem::js::Value (std::move (extra)), resources), elem::ReturnCode::Ok);
    }

    void sequence (const std::vector<std::pair<double, double>>& events, double lengthBeats)
    {
        elem::js::Array seq;
        for (const auto& [time, value] : events)
            seq.push_back (elem::js::Object { { "time", time }, { "value", value } });
        ASSERT_EQ (node.setProperty ("seqInfo", elem::js::Value (elem::js::Object { { "seq", seq }, { "sequenceLengthInBeats", lengthBeats } }), resources),
                   elem::ReturnCode::Ok);
    }

    /** Plays seconds of host time; tempoAt gives the host's tempo at a time in seconds. Returns the left output. */
    std::vector<float> play (double seconds, const std::function<double (double)>& tempoAt)
    {
        std::vector<float> out;
        for (std::size_t done = 0; done < static_cast<std::size_t> (seconds * rate); done += block)
        {
            const auto tempo = tempoAt (static_cast<double> (played) / rate);
            const auto result = runBlock (node, { { static_cast<float> (beats) }, { static_cast<float> (tempo) }, { 1.0f } }, 2, block);
            out.insert (out.end(), result[0].begin(), result[0].end());
            work.push_back (node.lastBlockWork());
            beats += samplesToBeats (static_cast<double> (block), tempo, rate);
            played += block;
        }
        return out;
    }

    const std::size_t block;
    elem::SharedResourceMap resources;
    StereoSampleSeqNode<float> node;
    double beats = 0.0;
    std::size_t played = 0;
    std::vector<StereoSampleSeqNode<float>::BlockWork> work;
};

/** The root mean square of count frames from `from`. */
inline double rms (const std::vector<float>& out, std::size_t from, std::size_t count)
{
    double sum = 0.0;
    for (auto i = from; i < from + count; ++i)
        sum += static_cast<double> (out[i]) * out[i];
    return std::sqrt (sum / static_cast<double> (count));
}

} // namespace revura::test
