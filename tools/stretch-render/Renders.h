#pragma once

#include "engine/PlanarAudio.h"

#include <string>
#include <variant>

namespace revura::stretchrender
{

/** The rendered output (as many channels as the input), or the one line that says why not. */
using Rendered = std::variant<PlanarAudio, std::string>;

/** How long past ratio x the input's length a render runs: beyond any stretcher's latency. */
inline constexpr double tailSeconds = 3.0;

/** Plays all of `input` once through a runtime's "mc.sampleseq2", as a page drives it: one
    event at time 0 on a clock in seconds, `duration` the input's length x ratio, `stretch`
    ratio, `shift` semitones, blocks of 128 frames at the input's rate. */
Rendered renderSampleSequence (const PlanarAudio& input, double sampleRate, double ratio, double semitones);

/** Plays all of `input` once through "revura::sample_seq_stretch": one note from beat 0 of a
    sequence longer than the render, the host at 120 bpm and the sample's tempo 120 x ratio,
    `shift` semitones, blocks of 128 frames. */
Rendered renderEngineSequence (const PlanarAudio& input, double sampleRate, double ratio, double semitones);

} // namespace revura::stretchrender
