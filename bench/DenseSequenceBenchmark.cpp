// Cost of one voice of the stretched sample-sequence node ("revura::sample_seq_stretch") per
// block of 512 frames at 48 kHz under dense sequences: from one note a beat to 10,000, and a
// sequence of a thousandth of a beat (the shortest it takes). A block restarts a stretcher at
// most once, so the cost levels off instead of growing with the notes.

#include "FlushDenormals.h"
#include "SequenceVoice.h"

#include <cmath>
#include <vector>

namespace
{
using Object = elem::js::Object;
using Array = elem::js::Array;
using elem::bench::reportPerBlock;
using elem::bench::SequenceVoice;

constexpr double sampleRate = 48000.0;
constexpr std::size_t denseBlock = 512;

/** A 2 s sample played as notesPerBeat notes (each on for half its time) in a sequence of
    lengthBeats. */
SequenceVoice denseVoice (double sampleBpm, int notesPerBeat, double lengthBeats)
{
    std::vector<float> sample (static_cast<std::size_t> (2.0 * sampleRate));
    for (std::size_t i = 0; i < sample.size(); ++i)
        sample[i] = static_cast<float> (0.4 * std::sin (0.029 * static_cast<double> (i)));
    Array seq;
    const auto notes = static_cast<int> (std::max (1.0, notesPerBeat * lengthBeats));
    for (int i = 0; i < notes; ++i)
    {
        seq.push_back (Object { { "time", lengthBeats * i / notes }, { "value", 1.0 } });
        seq.push_back (Object { { "time", lengthBeats * (i + 0.5) / notes }, { "value", 0.0 } });
    }
    return SequenceVoice (sampleRate, denseBlock, sample, sampleBpm, 0.0, std::move (seq), lengthBeats);
}

/** range(0): sample bpm (120 copies, 100 stretches), range(1): notes per beat over 16 beats. */
void BM_DenseSequenceVoice (benchmark::State& state)
{
    elem::bench::FlushDenormals flush;
    auto voice = denseVoice (static_cast<double> (state.range (0)), static_cast<int> (state.range (1)), 16.0);
    for (auto _ : state)
        voice.run (120.0);
    reportPerBlock (state);
}
BENCHMARK (BM_DenseSequenceVoice)
    ->ArgNames ({ "sampleBpm", "notesPerBeat" })
    ->ArgsProduct ({ { 120, 100 }, { 1, 100, 1000, 10000 } });

/** One note in a sequence of a thousandth of a beat: a note-on every 24 frames. */
void BM_ShortestSequenceVoice (benchmark::State& state)
{
    elem::bench::FlushDenormals flush;
    auto voice = denseVoice (static_cast<double> (state.range (0)), 1, 0.001);
    for (auto _ : state)
        voice.run (120.0);
    reportPerBlock (state);
}
BENCHMARK (BM_ShortestSequenceVoice)->ArgName ("sampleBpm")->Arg (120)->Arg (100);

} // namespace
