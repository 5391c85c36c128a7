// Cost of one voice of the stretched sample-sequence node ("revura::sample_seq_stretch") per
// block of 512 frames at 48 kHz under dense sequences: from one note a beat to 10,000, and a
// sequence of a thousandth of a beat (the shortest it takes). A block restarts a stretcher at
// most once, so the cost levels off instead of growing with the notes.

#include "FlushDenormals.h"

#include "engine/BeatClock.h"
#include "engine/nodes/StereoSampleSeqNode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using Object = elem::js::Object;
using Array = elem::js::Array;

constexpr double sampleRate = 48000.0;
constexpr std::size_t denseBlock = 512;

/** A node playing a 2 s sample as notesPerBeat notes (each on for half its time) in a sequence
    of lengthBeats, under a host at 120 bpm. */
struct DenseVoice
{
    DenseVoice (double sampleBpm, int notesPerBeat, double lengthBeats) : node (1, sampleRate, static_cast<int> (denseBlock))
    {
        std::vector<float> sample (static_cast<std::size_t> (2.0 * sampleRate));
        for (std::size_t i = 0; i < sample.size(); ++i)
            sample[i] = static_cast<float> (0.4 * std::sin (0.029 * static_cast<double> (i)));
        const float* channels[] = { sample.data() };
        resources.add ("s", std::make_shared<elem::AudioBufferResource> (channels, 1, sample.size()));
        node.setProperty ("stretchInfo", elem::js::Value (Object { { "path", "s" }, { "sampleBpm", sampleBpm }, { "shift", 0.0 } }), resources);
        Array seq;
        const auto notes = static_cast<int> (std::max (1.0, notesPerBeat * lengthBeats));
        for (int i = 0; i < notes; ++i)
        {
            seq.push_back (Object { { "time", lengthBeats * i / notes }, { "value", 1.0 } });
            seq.push_back (Object { { "time", lengthBeats * (i + 0.5) / notes }, { "value", 0.0 } });
        }
        node.setProperty ("seqInfo", elem::js::Value (Object { { "seq", seq }, { "sequenceLengthInBeats", lengthBeats } }), resources);
        ctx.inputData = inputs;
        ctx.numInputChannels = 3;
        ctx.outputData = outputs;
        ctx.numOutputChannels = 2;
        ctx.numSamples = denseBlock;
    }

    void run()
    {
        std::fill (position.begin(), position.end(), static_cast<float> (beats));
        node.process (ctx);
        beats += revura::samplesToBeats (static_cast<double> (denseBlock), 120.0, sampleRate);
        if (beats > 4000.0)
            beats = 0.0;
    }

    elem::SharedResourceMap resources;
    revura::StereoSampleSeqNode<float> node;
    std::vector<float> position = std::vector<float> (denseBlock), tempo = std::vector<float> (denseBlock, 120.0f), playing = std::vector<float> (denseBlock, 1.0f);
    std::vector<float> left = std::vector<float> (denseBlock), right = std::vector<float> (denseBlock);
    const float* inputs[3] { position.data(), tempo.data(), playing.data() };
    float* outputs[2] { left.data(), right.data() };
    elem::BlockContext<float> ctx;
    double beats = 0.0;
};

/** range(0): sample bpm (120 copies, 100 stretches), range(1): notes per beat over 16 beats. */
void BM_DenseSequenceVoice (benchmark::State& state)
{
    elem::bench::FlushDenormals flush;
    DenseVoice voice (static_cast<double> (state.range (0)), static_cast<int> (state.range (1)), 16.0);
    for (auto _ : state)
        voice.run();
    state.counters["blocks"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_DenseSequenceVoice)
    ->ArgNames ({ "sampleBpm", "notesPerBeat" })
    ->ArgsProduct ({ { 120, 100 }, { 1, 100, 1000, 10000 } });

/** One note in a sequence of a thousandth of a beat: a note-on every 24 frames. */
void BM_ShortestSequenceVoice (benchmark::State& state)
{
    elem::bench::FlushDenormals flush;
    DenseVoice voice (static_cast<double> (state.range (0)), 1, 0.001);
    for (auto _ : state)
        voice.run();
    state.counters["blocks"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ShortestSequenceVoice)->ArgName ("sampleBpm")->Arg (120)->Arg (100);

} // namespace
