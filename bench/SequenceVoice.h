#pragma once

#include "engine/BeatClock.h"
#include "engine/nodes/StereoSampleSeqNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace elem::bench
{

/** One stretched sample-sequence node ("revura::sample_seq_stretch") playing a mono sample, with
    its host transport inputs and its two outputs, rendered a block at a time from a transport
    that moves on by itself.
*/
class SequenceVoice
{
public:
    /** stretchExtra: further "stretchInfo" members (loopPoints, say). */
    SequenceVoice (double sampleRateIn, std::size_t blockSizeIn, const std::vector<float>& sample, double sampleBpm, double shift,
                   elem::js::Array seq, double sequenceLengthInBeats, elem::js::Object stretchExtra = {})
        : sampleRate (sampleRateIn),
          blockSize (blockSizeIn),
          node (1, sampleRate, static_cast<int> (blockSize))
    {
        using Object = elem::js::Object;
        const float* channels[] = { sample.data() };
        resources.add ("s", std::make_shared<elem::AudioBufferResource> (channels, 1, sample.size()));
        stretchExtra.insert_or_assign ("path", "s");
        stretchExtra.insert_or_assign ("sampleBpm", sampleBpm);
        stretchExtra.insert_or_assign ("shift", shift);
        node.setProperty ("stretchInfo", elem::js::Value (std::move (stretchExtra)), resources);
        node.setProperty ("seqInfo", elem::js::Value (Object { { "seq", std::move (seq) }, { "sequenceLengthInBeats", sequenceLengthInBeats } }), resources);
        ctx.inputData = inputs;
        ctx.numInputChannels = 3;
        ctx.outputData = outputs;
        ctx.numOutputChannels = 2;
        ctx.numSamples = blockSize;
    }

    // The context points into the voice's own buffers.
    SequenceVoice (const SequenceVoice&) = delete;
    SequenceVoice& operator= (const SequenceVoice&) = delete;

    /** One block at `bpm`, after the host has located `jumpBeats` ahead. */
    void run (double bpm, double jumpBeats = 0.0)
    {
        std::fill (position.begin(), position.end(), static_cast<float> (beats + jumpBeats));
        std::fill (tempo.begin(), tempo.end(), static_cast<float> (bpm));
        node.process (ctx);
        beats += jumpBeats + revura::samplesToBeats (static_cast<double> (blockSize), bpm, sampleRate);
        if (beats > 4000.0)
            beats = 0.0;
    }

private:
    double sampleRate;
    std::size_t blockSize;
    elem::SharedResourceMap resources;
    revura::StereoSampleSeqNode<float> node;
    std::vector<float> position = std::vector<float> (blockSize), tempo = std::vector<float> (blockSize), playing = std::vector<float> (blockSize, 1.0f);
    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
    const float* inputs[3] { position.data(), tempo.data(), playing.data() };
    float* outputs[2] { left.data(), right.data() };
    elem::BlockContext<float> ctx;
    double beats = 0.0;
};

/** Reports a benchmark's iterations as blocks a second. */
inline void reportPerBlock (benchmark::State& state)
{
    state.counters["blocks"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace elem::bench
