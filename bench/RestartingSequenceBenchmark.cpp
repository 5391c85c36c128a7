// The stretched sample-sequence node's worst case: the sample's tempo at its slowest (1 bpm)
// and the host's at its fastest, so that notes play at the fastest stretch its charge allows
// (32 times the sample's speed untransposed, 4 to 10.8 times transposed up); at 48 to 384 kHz.
// BM_RestartEveryBlock: a note-on in every block of 512 or 8192 frames, each restart priming a
// stretcher with the note's start. BM_FastestStretchLongNote: one long note, the sample looping,
// at shifts from a semitone to four octaves. BM_StretchedLongNote: the same at 2 to 32 times the
// sample's speed. realtime_share is the time rendering took per second of audio; the node's
// work charge is 0.0096 of it at 48 kHz and 0.077 at 384 kHz, 0.0144 and 0.115 transposed up.

#include "FlushDenormals.h"
#include "SequenceVoice.h"

#include <cmath>
#include <vector>

namespace
{
using Object = elem::js::Object;
using Array = elem::js::Array;
using elem::bench::SequenceVoice;

/** A 4 s sample of two tones in noise at `sampleRate`. */
std::vector<float> fourSecondSample (double sampleRate)
{
    std::vector<float> made (static_cast<std::size_t> (4.0 * sampleRate));
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < made.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const auto t = static_cast<double> (i) / sampleRate;
        made[i] = static_cast<float> (0.3 * std::sin (2200.0 * t) + 0.2 * std::sin (610.0 * t) + 0.05 * (static_cast<double> (noise >> 8) / 8388608.0 - 1.0));
    }
    return made;
}

constexpr double hostTempo = 10000.0;
constexpr double sampleBpm = 1.0;

/** range(0): sample rate, range(1): block size, range(2): shift in semitones. */
void BM_RestartEveryBlock (benchmark::State& state)
{
    elem::bench::FlushDenormals flush;
    const auto sampleRate = static_cast<double> (state.range (0));
    const auto block = static_cast<std::size_t> (state.range (1));
    const auto shift = static_cast<double> (state.range (2));
    const auto blockBeats = static_cast<double> (block) / sampleRate * hostTempo / 60.0;
    const auto sample = fourSecondSample (sampleRate);
    SequenceVoice voice (sampleRate, block, sample, sampleBpm, shift, Array { Object { { "time", 0.0 }, { "value", 1.0 } } }, blockBeats);
    for (auto _ : state)
        voice.run (hostTempo);
    const auto seconds = static_cast<double> (block) / sampleRate;
    state.counters["realtime_share"] = benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_RestartEveryBlock)
    ->ArgNames ({ "rate", "block", "shift" })
    ->ArgsProduct ({ { 48000, 384000 }, { 512, 8192 }, { 0, 48 } })
    ->Unit (benchmark::kMillisecond);

/** One long note of a sample at `bpm` under the host's fastest tempo, transposed by `shift`,
    the sample looping, in blocks of 512. */
void playLongNote (benchmark::State& state, double sampleRate, double bpm, double shift)
{
    elem::bench::FlushDenormals flush;
    constexpr std::size_t block = 512;
    const auto sample = fourSecondSample (sampleRate);
    const Object loop { { "startBeat", 0.0 }, { "endBeat", 4.0 * bpm / 60.0 } };
    SequenceVoice voice (sampleRate, block, sample, bpm, shift, Array { Object { { "time", 0.0 }, { "value", 1.0 } } }, 1.0e6, Object { { "loopPoints", loop } });
    for (auto _ : state)
        voice.run (hostTempo);
    const auto seconds = static_cast<double> (block) / sampleRate;
    state.counters["realtime_share"] = benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** range(0): sample rate, range(1): shift in semitones. */
void BM_FastestStretchLongNote (benchmark::State& state)
{
    playLongNote (state, static_cast<double> (state.range (0)), sampleBpm, static_cast<double> (state.range (1)));
}

/** range(0): sample rate, range(1): the stretch's divisor (the host plays the sample's tempo that
    many times faster), range(2): shift in semitones. */
void BM_StretchedLongNote (benchmark::State& state)
{
    playLongNote (state, static_cast<double> (state.range (0)), hostTempo / static_cast<double> (state.range (1)), static_cast<double> (state.range (2)));
}
BENCHMARK (BM_StretchedLongNote)
    ->ArgNames ({ "rate", "divisor", "shift" })
    ->ArgsProduct ({ { 48000, 384000 }, { 2, 4, 8, 16, 32 }, { 0, 1, 12, 48 } })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (BM_FastestStretchLongNote)
    ->ArgNames ({ "rate", "shift" })
    ->ArgsProduct ({ { 48000, 96000, 192000, 384000 }, { 0, 1, 7, 12, 24, 36, 48 } })
    ->Unit (benchmark::kMillisecond);

} // namespace
