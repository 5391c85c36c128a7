// The stretched sample-sequence node in time: stretched and transposed notes start on their
// events, host tempo steps and ramps are followed without gaps, long songs play steadily, and
// stretches beyond ten times the sample's speed are still stretched.
#include "PartialAmplitude.h"
#include "SampleSeqToneRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace revura::test
{
namespace
{
using Object = elem::js::Object;
using Array = elem::js::Array;
using Value = elem::js::Value;

constexpr double rate = ToneRig::rate;
constexpr std::size_t block = 128;

/** Rising zero crossings per second between two frames. */
double frequency (const std::vector<float>& out, std::size_t from, std::size_t to)
{
    int crossings = 0;
    for (auto i = from; i + 1 < to; ++i)
        crossings += out[i] <= 0.0f && out[i + 1] > 0.0f ? 1 : 0;
    return crossings * rate / static_cast<double> (to - from);
}

/** The first frame from `from` on whose magnitude exceeds threshold, or out.size(). */
std::size_t firstAbove (const std::vector<float>& out, std::size_t from, float threshold)
{
    for (auto i = from; i < out.size(); ++i)
        if (std::abs (out[i]) > threshold)
            return i;
    return out.size();
}

/** The longest run of 5 ms windows whose level is under a tenth of the tone's, in ms. */
double longestSilenceMs (const std::vector<float>& out, std::size_t from, std::size_t to)
{
    constexpr std::size_t window = 240;
    double longest = 0.0, run = 0.0;
    for (auto i = from; i + window <= to; i += window)
    {
        run = rms (out, i, window) < 0.035 ? run + 5.0 : 0.0;
        longest = std::max (longest, run);
    }
    return longest;
}

struct OnsetCase
{
    const char* what;
    double sampleBpm;
    double shift;
    double expectedHz;
};

class StretchedNoteOnset : public testing::TestWithParam<OnsetCase> {};

TEST_P (StretchedNoteOnset, starts_within_a_few_ms_of_its_event_and_sounds_throughout)
{
    const auto& c = GetParam();
    ToneRig rig (4.0);
    rig.stretch (c.sampleBpm, c.shift);
    rig.sequence ({ { 2.0, 1.0 }, { 3.0, 0.0 } }, 8.0); // at 120 bpm: frames 48,000 to 72,000
    rig.node.setProperty ("fadeOutMs", Value (0.0), rig.resources);
    const auto out = rig.play (2.0, [] (double) { return 120.0; });

    constexpr std::size_t event = 48000, end = 72000, fewMs = 144; // 3 ms
    EXPECT_LT (rms (out, 0, event), 1.0e-4) << c.what;
    const auto onset = firstAbove (out, 0, 0.05f);
    EXPECT_GE (onset, event) << c.what;
    EXPECT_LE (onset, event + fewMs) << c.what << ": " << (static_cast<double> (onset) - event) / 48.0 << " ms late";
    EXPECT_EQ (longestSilenceMs (out, onset, end), 0.0) << c.what;
    EXPECT_GT (rms (out, onset + 480, end - onset - 960), 0.25) << c.what;
    EXPECT_NEAR (frequency (out, event + 4800, end - 2400), c.expectedHz, c.expectedHz * 0.02) << c.what;
    EXPECT_LT (rms (out, end + 2400, 9600), 0.01) << c.what << ": the note ends at its note-off";
}

INSTANTIATE_TEST_SUITE_P (SampleSeqTiming, StretchedNoteOnset,
                          testing::Values (OnsetCase { "stretch", 100.0, 0.0, 441.0 }, OnsetCase { "shift", 120.0, 7.0, 441.0 * std::pow (2.0, 7.0 / 12.0) },
                                           OnsetCase { "stretch and shift", 150.0, -5.0, 441.0 * std::pow (2.0, -5.0 / 12.0) }),
                          [] (const testing::TestParamInfo<OnsetCase>& param) {
                              const std::string what = param.param.what;
                              return what == "stretch and shift" ? std::string ("both") : what;
                          });

TEST (SampleSeqTiming, every_note_of_a_pattern_starts_on_its_event)
{
    ToneRig rig (4.0);
    rig.stretch (90.0, 3.0);
    rig.sequence ({ { 0.0, 1.0 }, { 0.5, 0.0 } }, 1.0); // 250 ms notes every 500 ms
    rig.node.setProperty ("fadeOutMs", Value (0.0), rig.resources);
    const auto out = rig.play (3.0, [] (double) { return 120.0; });
    for (std::size_t note = 1; note < 6; ++note)
    {
        const auto event = note * 24000;
        const auto onset = firstAbove (out, event - 6000, 0.05f);
        EXPECT_GE (onset, event) << note;
        EXPECT_LE (onset, event + 144) << note;
        EXPECT_EQ (longestSilenceMs (out, onset, event + 11500), 0.0) << note;
    }
}

TEST (SampleSeqTiming, a_tempo_step_and_a_two_second_ramp_are_followed_without_a_gap)
{
    ToneRig rig (12.0);
    rig.stretch (120.0, 0.0);
    rig.sequence ({ { 0.0, 1.0 } }, 64.0);
    // 1 s at 120, a step to 140 for 1 s, a ramp down to 90 over 2 s, then 1 s at 90.
    const auto tempoAt = [] (double t) { return t < 1.0 ? 120.0 : t < 2.0 ? 140.0 : t < 4.0 ? 140.0 - 25.0 * (t - 2.0) : 90.0; };
    const auto out = rig.play (5.0, tempoAt);

    EXPECT_EQ (longestSilenceMs (out, 480, out.size()), 0.0);
    for (const auto& [from, to] : { std::pair { 0.2, 0.9 }, std::pair { 1.1, 1.9 }, std::pair { 2.2, 3.8 }, std::pair { 4.1, 4.9 } })
        EXPECT_NEAR (frequency (out, static_cast<std::size_t> (from * rate), static_cast<std::size_t> (to * rate)), 441.0, 9.0) << from;

    // The tone has been played at the host's pace: 1 + 140/120 + (the ramp's mean 115)/120 x 2 +
    // 90/120 seconds of it, and it has 12, so it still sounds; and it has been played past the
    // point an unstretched copy would have reached if the host had stayed at 120.
    EXPECT_GT (rms (out, out.size() - 4800, 4800), 0.25);
}

TEST (SampleSeqTiming, steady_playback_at_beat_9000_never_seeks_again)
{
    // A one-beat loop of a ramp (copied exactly at the sample's own tempo): any new seek would
    // show as a fade and a jump in the ramp.
    std::vector<float> ramp (24000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float> (i + 1) / 24000.0f;
    ToneRig rig (0.1);
    const float* channels[] = { ramp.data() };
    rig.resources.add ("ramp", std::make_shared<elem::AudioBufferResource> (channels, 1, ramp.size()));
    ASSERT_EQ (rig.node.setProperty ("stretchInfo", Value (Object { { "path", "ramp" }, { "sampleBpm", 120.0 }, { "shift", 0.0 },
                                                                     { "loopPoints", Object { { "startBeat", 0.0 }, { "endBeat", 1.0 } } } }),
                                     rig.resources),
               elem::ReturnCode::Ok);
    rig.sequence ({ { 0.0, 1.0 } }, 20000.0);
    rig.beats = 9000.0;
    const auto out = rig.play (2.5, [] (double) { return 120.0; }); // 937 blocks
    const auto step = 1.0f / 24000.0f;
    int jumps = 0;
    for (std::size_t i = 960; i + 1 < out.size(); ++i)
    {
        const auto expected = out[i] + step > 1.0f + step / 2.0f ? step : out[i] + step;
        jumps += std::abs (out[i + 1] - expected) > step / 4.0f && std::abs (out[i + 1] - step) > step / 4.0f ? 1 : 0;
    }
    EXPECT_EQ (jumps, 0);
}

TEST (SampleSeqTiming, a_locate_into_a_stretched_note_sounds_40_ms_later_from_the_matching_point)
{
    // A 441 Hz tone that swells by 0.1 a second, at 100 bpm under a host at 120: source time
    // runs 1.2 times as fast as the host's.
    ToneRig rig (0.1);
    std::vector<float> swell (static_cast<std::size_t> (6.0 * rate));
    for (std::size_t i = 0; i < swell.size(); ++i)
    {
        const auto t = static_cast<double> (i) / rate;
        swell[i] = static_cast<float> ((0.1 + 0.1 * t) * std::sin (2.0 * std::numbers::pi * 441.0 * t));
    }
    const float* channels[] = { swell.data() };
    rig.resources.add ("swell", std::make_shared<elem::AudioBufferResource> (channels, 1, swell.size()));
    ASSERT_EQ (rig.node.setProperty ("stretchInfo", Value (Object { { "path", "swell" }, { "sampleBpm", 100.0 }, { "shift", 0.0 } }), rig.resources),
               elem::ReturnCode::Ok);
    rig.sequence ({ { 0.0, 1.0 } }, 64.0);
    rig.play (0.5, [] (double) { return 120.0; });

    rig.beats = 6.0; // 3 s into the note: 3.6 s into the source
    const auto out = rig.play (0.3, [] (double) { return 120.0; });
    const auto latency = static_cast<std::size_t> (0.04 * rate);
    EXPECT_LT (rms (out, 480, latency - 960), 1.0e-3) << "silent while it is primed, once the old note has faded";
    const auto onset = firstAbove (out, 480, 0.05f); // after the old note's 8 ms fade-out
    EXPECT_GE (onset, latency);
    EXPECT_LE (onset, latency + 480);
    // 100 ms after the locate the source is at 3.6 + 0.12 s: amplitude 0.472.
    EXPECT_NEAR (rms (out, 4800 - 441, 882) * std::sqrt (2.0), 0.472, 0.02);
}

TEST (SampleSeqTiming, stretches_beyond_ten_times_either_way_are_still_stretched)
{
    {
        // 8 s of tone at 16 times the host's pace: half a second, at its own pitch.
        ToneRig rig (8.0);
        rig.stretch (7.5, 0.0);
        rig.sequence ({ { 0.0, 1.0 } }, 64.0);
        const auto out = rig.play (1.0, [] (double) { return 120.0; });
        EXPECT_GT (rms (out, 4800, 14400), 0.25);
        EXPECT_NEAR (frequency (out, 4800, 19200), 441.0, 9.0);
        EXPECT_LT (rms (out, 28800, 14400), 0.01);
    }
    {
        // A tenth of a second of tone at a sixteenth of the host's pace: 1.6 s long.
        ToneRig rig (0.1);
        rig.stretch (1920.0, 0.0);
        rig.sequence ({ { 0.0, 1.0 } }, 64.0);
        const auto out = rig.play (2.0, [] (double) { return 120.0; });
        EXPECT_GT (rms (out, 57600, 9600), 0.2);
        EXPECT_NEAR (frequency (out, 9600, 67200), 441.0, 9.0);
        EXPECT_LT (rms (out, 88800, 4800), 0.05);
    }
}

/** The amplitude of the partial at hz in out[from, to). */
double partialAmplitude (const std::vector<float>& out, std::size_t from, std::size_t to, double hz)
{
    return elem::test::partialAmplitude (out, from, to, hz, rate);
}

TEST (SampleSeqTiming, a_note_transposed_down_keeps_partials_that_the_transposition_brings_close_apart)
{
    // 131 + 165 Hz an octave down are 17 Hz (1.5 bins of the stretcher's frame) apart: each
    // keeps its level, and nothing gathers between them.
    ToneRig rig (0.1);
    std::vector<float> twoTones (static_cast<std::size_t> (3.0 * rate));
    for (std::size_t i = 0; i < twoTones.size(); ++i)
        twoTones[i] = static_cast<float> (0.25 * std::sin (2.0 * std::numbers::pi * 131.0 * static_cast<double> (i) / rate)
                                          + 0.25 * std::sin (2.0 * std::numbers::pi * 165.0 * static_cast<double> (i) / rate));
    const float* channels[] = { twoTones.data() };
    rig.resources.add ("twoTones", std::make_shared<elem::AudioBufferResource> (channels, 1, twoTones.size()));
    ASSERT_EQ (rig.node.setProperty ("stretchInfo", Value (Object { { "path", "twoTones" }, { "sampleBpm", 120.0 }, { "shift", -12.0 } }), rig.resources),
               elem::ReturnCode::Ok);
    rig.sequence ({ { 0.0, 1.0 } }, 64.0);
    const auto out = rig.play (2.0, [] (double) { return 120.0; });
    for (const double hz : { 65.5, 82.5 })
        EXPECT_NEAR (20.0 * std::log10 (partialAmplitude (out, 48000, 96000, hz) / 0.25), 0.0, 0.5) << hz << " Hz";
    EXPECT_LT (partialAmplitude (out, 48000, 96000, 74.0), 0.0025);
}

/** The level of a 0.5 tone under a gain falling linearly from g0 to g1 across a window. */
double fadedLevel (double g0, double g1)
{
    return 0.5 / std::sqrt (2.0) * std::sqrt ((g0 * g0 + g0 * g1 + g1 * g1) / 3.0);
}

TEST (SampleSeqTiming, a_fade_out_of_100_ms_lasts_100_ms_whether_copied_or_stretched)
{
    for (const auto& [what, sampleBpm] : { std::pair { "copied", 120.0 }, std::pair { "stretched", 100.0 } })
    {
        ToneRig rig (4.0);
        rig.stretch (sampleBpm, 0.0);
        rig.sequence ({ { 0.0, 1.0 }, { 1.0, 0.0 } }, 8.0); // the note ends at frame 24,000
        ASSERT_EQ (rig.node.setProperty ("fadeOutMs", Value (100.0), rig.resources), elem::ReturnCode::Ok);
        // A length beyond the bound is refused and leaves the fade as it was.
        EXPECT_EQ (rig.node.setProperty ("fadeOutMs", Value (10000.5), rig.resources), elem::ReturnCode::InvalidPropertyValue);
        const auto out = rig.play (1.0, [] (double) { return 120.0; });

        constexpr std::size_t noteOff = 24000, fade = 4800, window = 480;
        for (std::size_t k = 0; k < fade / window; ++k)
        {
            const auto g0 = 1.0 - static_cast<double> (k * window) / fade, g1 = 1.0 - static_cast<double> ((k + 1) * window) / fade;
            EXPECT_NEAR (rms (out, noteOff + k * window, window), fadedLevel (g0, g1), 0.12 * fadedLevel (g0, g1)) << what << ", " << k * 10 << " ms in";
        }
        EXPECT_LT (rms (out, noteOff + fade, fade), 1.0e-6) << what;
    }
}

TEST (SampleSeqTiming, a_copied_note_fades_out_over_100_ms_exactly_as_it_would_have_played_on_under_the_next_one)
{
    ToneRig rig (4.0);
    rig.stretch (120.0, 0.0);
    rig.sequence ({ { 0.0, 1.0 } }, 1.0); // the sample restarts every 24,000 frames
    rig.node.setProperty ("fadeOutMs", Value (100.0), rig.resources);
    const auto out = rig.play (1.0, [] (double) { return 120.0; });

    const auto tone = [] (std::size_t i) { return 0.5 * std::sin (2.0 * std::numbers::pi * 441.0 * static_cast<double> (i) / rate); };
    constexpr std::size_t restart = 24000, fade = 4800;
    for (std::size_t k = 0; k < fade + 200; k += 7)
    {
        const auto gain = k < fade ? 1.0 - static_cast<double> (k) / fade : 0.0;
        ASSERT_NEAR (out[restart + k], tone (k) + tone (restart + k) * gain, 1.0e-5) << k;
    }
}

} // namespace
} // namespace revura::test
