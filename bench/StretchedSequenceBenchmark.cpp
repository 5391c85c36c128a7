// Cost of one voice of the stretched sample-sequence node ("revura::sample_seq_stretch") per
// block of 128 frames at 48 kHz: a plain copy, a stretch, a stretch with a transposition, a
// host tempo that changes every block, short notes (each primed ahead of its event by the
// second stretcher), a locate into the middle of a note (primed over the next 40 ms), and on
// the message thread the set-up of a stretched voice (its node and first settings, which make
// the node's two stretchers).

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
constexpr std::size_t blockSize = 128;

/** The 10 s sample every voice plays. */
const std::vector<float>& tenSecondSample()
{
    static const auto sample = [] {
        std::vector<float> made (static_cast<std::size_t> (10.0 * sampleRate));
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = static_cast<float> (0.3 * std::sin (0.031 * static_cast<double> (i)) + 0.2 * std::sin (0.0071 * static_cast<double> (i)));
        return made;
    }();
    return sample;
}

/** The 10 s sample played as one note of noteBeats, over and over. */
SequenceVoice oneNoteVoice (double sampleBpm, double shift, double noteBeats)
{
    return SequenceVoice (sampleRate, blockSize, tenSecondSample(), sampleBpm, shift, Array { Object { { "time", 0.0 }, { "value", 1.0 } } }, noteBeats);
}

/** range(0): sample bpm, range(1): shift in semitones, range(2): note length in beats. */
void BM_StretchedSequenceVoice (benchmark::State& state)
{
    elem::bench::FlushDenormals flush;
    auto voice = oneNoteVoice (static_cast<double> (state.range (0)), static_cast<double> (state.range (1)), static_cast<double> (state.range (2)));
    for (auto _ : state)
        voice.run (120.0);
    reportPerBlock (state);
}
BENCHMARK (BM_StretchedSequenceVoice)
    ->ArgNames ({ "sampleBpm", "shift", "noteBeats" })
    ->Args ({ 120, 0, 8 })  // a plain copy
    ->Args ({ 100, 0, 8 })  // stretched
    ->Args ({ 100, 7, 8 })  // stretched and transposed
    ->Args ({ 100, 7, 1 })  // a note every 500 ms, each primed ahead
    ->Args ({ 100, 0, 30 }) // long notes
    ->Args ({ 15, 0, 8 });  // 8 times the sample's speed

void BM_StretchedSequenceVoiceTempoRamp (benchmark::State& state)
{
    elem::bench::FlushDenormals flush;
    auto voice = oneNoteVoice (100.0, 0.0, 8.0);
    double phase = 0.0;
    for (auto _ : state)
    {
        voice.run (120.0 + 40.0 * std::sin (phase));
        phase += 0.01;
    }
    reportPerBlock (state);
}
BENCHMARK (BM_StretchedSequenceVoiceTempoRamp);

/** The block in which the host locates into the middle of a stretched note, then 15 steady ones. */
void BM_StretchedSequenceVoiceLocate (benchmark::State& state)
{
    elem::bench::FlushDenormals flush;
    auto voice = oneNoteVoice (100.0, static_cast<double> (state.range (0)), 8.0);
    for (auto _ : state)
    {
        voice.run (120.0, 2.37);
        for (int i = 0; i < 15; ++i)
            voice.run (120.0);
    }
    reportPerBlock (state);
}
BENCHMARK (BM_StretchedSequenceVoiceLocate)->ArgName ("shift")->Arg (0)->Arg (7);

/** Message thread: setting up a stretched voice: the node, its sample and its first stretched
    settings, which make its two stretchers (the sample itself is made once, outside). */
void BM_StretchedSequenceFirstSettings (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto voice = oneNoteVoice (100.0, 0.0, 8.0);
        benchmark::DoNotOptimize (&voice);
    }
}
BENCHMARK (BM_StretchedSequenceFirstSettings)->Unit (benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
