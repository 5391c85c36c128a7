/*
 * Checks readHostTransport and the beat and sample conversions of BeatClock. Each transport case
 * may fill a PositionInfo through its report function and hand it to a FixedPlayHead. The result
 * must take each field the host gives and use 120 bpm, position 0, stopped and 4/4 for the rest,
 * passing zero and negative tempos on unchanged. The conversion cases are computed when the table
 * is built, and each is compared with its expected value.
 */
#include "EngineTestSupport.h"

#include "engine/BeatClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace revura::test
{
namespace
{
struct TransportCase
{
    const char* name;
    bool hasPlayHead;
    std::function<void (juce::AudioPlayHead::PositionInfo&)> report; // empty: no position at all
    HostTransportInfo expected;
};

class ReadHostTransport : public ::testing::TestWithParam<TransportCase> {};

TEST_P (ReadHostTransport, gives_the_hosts_fields_and_defaults_for_the_rest)
{
    const auto& c = GetParam();
    FixedPlayHead playHead;
    // With no report function the play head keeps its own default position; otherwise a fresh
    // PositionInfo filled by the report replaces it.
    if (c.report)
    {
        juce::AudioPlayHead::PositionInfo info;
        c.report (info);
        playHead.position = info;
    }

    // Cases without a play head pass null, which must give the same defaults as an empty position.
    const auto info = readHostTransport (c.hasPlayHead ? &playHead : nullptr);
    EXPECT_EQ (info.bpm, c.expected.bpm);
    EXPECT_EQ (info.ppqPosition, c.expected.ppqPosition);
    EXPECT_EQ (info.isPlaying, c.expected.isPlaying);
    EXPECT_EQ (info.timeSigNumerator, c.expected.timeSigNumerator);
    EXPECT_EQ (info.timeSigDenominator, c.expected.timeSigDenominator);
}

// Tempos that are not positive are passed on here; the host_bpm node replaces them with its
// fallback.
INSTANTIATE_TEST_SUITE_P (Hosts, ReadHostTransport, ::testing::Values (
    TransportCase { "no_play_head", false, {}, { 120.0, 0.0, false, 4, 4 } },
    TransportCase { "no_position", true, {}, { 120.0, 0.0, false, 4, 4 } },
    TransportCase { "empty_position", true, [] (auto&) {}, { 120.0, 0.0, false, 4, 4 } },
    TransportCase { "full_position", true, [] (auto& p) {
        p.setBpm (96.0);
        p.setPpqPosition (7.5);
        p.setIsPlaying (true);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    }, { 96.0, 7.5, true, 6, 8 } },
    TransportCase { "zero_tempo_passed_on", true, [] (auto& p) { p.setBpm (0.0); }, { 0.0, 0.0, false, 4, 4 } },
    TransportCase { "negative_tempo_passed_on", true, [] (auto& p) { p.setBpm (-5.0); p.setIsPlaying (true); }, { -5.0, 0.0, true, 4, 4 } }),
    [] (const auto& test) { return std::string (test.param.name); });

struct ConversionCase
{
    const char* name;
    double result;
    double expected;
};

class BeatConversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P (BeatConversions, match)
{
    // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place, so whole sample
    // counts cast to double compare exactly.
    EXPECT_DOUBLE_EQ (GetParam().result, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Table, BeatConversions, ::testing::Values (
    ConversionCase { "two_beats_in_a_second_at_120", samplesToBeats (48000, 120, 48000), 2.0 },
    ConversionCase { "one_beat_at_120_is_half_a_second", beatsToSamples (1, 120, 48000), 24000.0 },
    ConversionCase { "index_rounds_half_away_from_zero", static_cast<double> (beatsToSampleIndex (2.5, 60, 1)), 3.0 },
    ConversionCase { "index_rounds_up_near_a_whole", static_cast<double> (beatsToSampleIndex (1.99999, 120, 44100)), 44100.0 },
    ConversionCase { "negative_index_is_zero", static_cast<double> (beatsToSampleIndex (-1, 120, 48000)), 0.0 },
    ConversionCase { "wrap_negative", wrapBeats (-1, 4), 3.0 },
    ConversionCase { "wrap_past_period", wrapBeats (5, 4), 1.0 },
    ConversionCase { "wrap_period_itself", wrapBeats (4, 4), 0.0 },
    ConversionCase { "until_target_across_the_loop", static_cast<double> (samplesUntilBeat (3.5, { 120, 48000, 4 }, 0.5)), 24000.0 },
    ConversionCase { "since_origin_across_the_loop", static_cast<double> (samplesSinceBeat (0.5, { 120, 48000, 4 }, 3.5)), 24000.0 },
    ConversionCase { "length_truncates", static_cast<double> (lengthInSamples ({ 120, 44100, 1.99999 })), 44099.0 },
    ConversionCase { "negative_length_is_zero", static_cast<double> (lengthInSamples ({ 120, 44100, -2 })), 0.0 },
    // Counts beyond an integer's range would be undefined casts: they saturate instead.
    ConversionCase { "huge_index_saturates", static_cast<double> (beatsToSampleIndex (1.0e300, 120, 48000)), maximumSampleCount },
    ConversionCase { "index_at_a_vanishing_tempo_saturates", static_cast<double> (beatsToSampleIndex (1, 1.0e-45, 48000)), maximumSampleCount },
    ConversionCase { "infinite_index_saturates", static_cast<double> (beatsToSampleIndex (std::numeric_limits<double>::infinity(), 120, 48000)), maximumSampleCount },
    ConversionCase { "not_a_number_index_is_zero", static_cast<double> (beatsToSampleIndex (std::numeric_limits<double>::quiet_NaN(), 120, 48000)), 0.0 },
    ConversionCase { "huge_length_saturates", static_cast<double> (lengthInSamples ({ 120, 48000, 1.0e300 })), maximumSampleCount }),
    [] (const auto& test) { return std::string (test.param.name); });

} // namespace
} // namespace revura::test
