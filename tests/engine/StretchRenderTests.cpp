/*
 * Checks a stretch-render command from outside. A table of word lists goes through parseArguments,
 * which returns a variant holding either Arguments or a one-line error, and each case must be
 * accepted or give its exact message. A half-second stereo tone is then rendered through both
 * renderSampleSequence and renderEngineSequence at ratio 2 and 12 semitones. Each result must be
 * long enough and carry each channel's tone an octave up, as measured by loudestFrequency.
 */
#include "Arguments.h"
#include "Renders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

namespace
{
using namespace revura;
using namespace revura::stretchrender;

struct ArgumentCase
{
    std::vector<std::string> words;
    std::string error; // empty: accepted
};

TEST (StretchRenderArguments, take_both_numbers_and_two_files_or_say_in_one_line_what_is_wrong)
{
    const ArgumentCase cases[] {
        { { "--ratio", "1.5", "--semitones", "+7", "in.wav", "out.wav" }, "" },
        { { "--engine", "--semitones", "-12", "--ratio", "2", "in.wav", "out.wav" }, "" },
        { { "--semitones", "0", "in.wav", "out.wav" }, "--ratio is missing" },
        { { "--ratio", "1", "in.wav", "out.wav" }, "--semitones is missing" },
        { { "--ratio", "0", "--semitones", "0", "in.wav", "out.wav" }, "--ratio must be greater than 0, not 0" },
        { { "--ratio", "nan", "--semitones", "0", "in.wav", "out.wav" }, "--ratio needs a number, not \"nan\"" },
        { { "--ratio", "1", "--semitones" }, "--semitones needs a number" },
        { { "--ratio", "1", "--semitones", "0", "in.wav" }, "expected an input and an output file, got 1 file names" },
        { { "--fast", "--ratio", "1", "--semitones", "0", "in.wav", "out.wav" }, "unknown option --fast" },
    };
    for (const auto& c : cases)
    {
        // Accepted cases only need to parse. Refused ones must give exactly their message, and a
        // refused case that parses anyway fails with the message it should have given.
        const auto parsed = parseArguments (c.words);
        if (c.error.empty())
            EXPECT_TRUE (std::holds_alternative<Arguments> (parsed)) << c.words.front();
        else if (const auto* error = std::get_if<std::string> (&parsed))
            EXPECT_EQ (*error, c.error);
        else
            ADD_FAILURE() << "accepted: " << c.error;
    }
    // The second case puts --engine first and --semitones before --ratio, so parsing it again
    // shows that every field lands where it belongs whatever the order.
    const auto engine = std::get<Arguments> (parseArguments (cases[1].words));
    EXPECT_TRUE (engine.engine);
    EXPECT_EQ (engine.ratio, 2.0);
    EXPECT_EQ (engine.semitones, -12.0);
    EXPECT_EQ (engine.input, "in.wav");
    EXPECT_EQ (engine.output, "out.wav");
}

/** The frequency of the loudest 8192 frames of a channel, from its zero crossings. */
double loudestFrequency (const PlanarAudio& audio, std::size_t channel, double sampleRate)
{
    constexpr std::size_t span = 8192;
    const auto* x = audio.channel (channel);
    std::size_t best = 0;
    double bestEnergy = -1.0;
    // Windows of 8192 frames start every 2048 frames, so they overlap by three quarters; the
    // strict comparison keeps the earliest of equally loud windows.
    for (std::size_t start = 0; start + span <= audio.numFrames; start += span / 4)
    {
        double energy = 0.0;
        for (std::size_t i = start; i < start + span; ++i)
            energy += static_cast<double> (x[i]) * x[i];
        if (energy > bestEnergy)
            bestEnergy = energy, best = start;
    }
    std::size_t first = 0, last = 0, crossings = 0;
    // Only rising crossings count, from below zero to zero or above; the first one's index goes to
    // first and each later one overwrites last.
    for (std::size_t i = best + 1; i < best + span; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            (crossings++ == 0 ? first : last) = i;
    // The crossings after the first close crossings - 1 periods over last - first samples. At 48
    // kHz an 880 Hz tone repeats every 54.5 samples, so 149 periods span about 8127 samples,
    // giving 880 Hz. Fewer than two crossings give 0.
    return crossings > 1 ? static_cast<double> (crossings - 1) * sampleRate / static_cast<double> (last - first) : 0.0;
}

// The command measures the stretcher from outside: both paths play all of the input, for ratio
// times its length and past the stretcher's latency, at the transposed pitch in each channel.
TEST (StretchRender, both_paths_play_the_whole_input_stretched_and_transposed)
{
    constexpr double rate = 48000.0;
    PlanarAudio tone (2, 24000);
    for (std::size_t i = 0; i < tone.numFrames; ++i)
    {
        const auto t = static_cast<double> (i) / rate;
        tone.channel (0)[i] = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 440.0 * t));
        tone.channel (1)[i] = static_cast<float> (0.5 * std::sin (2.0 * std::numbers::pi * 660.0 * t));
    }
    for (const bool engine : { false, true })
    {
        // Ratio 2 doubles the half-second input to one second, and 12 semitones raise the tones an
        // octave, 440 to 880 Hz and 660 to 1320 Hz.
        const auto rendered = engine ? renderEngineSequence (tone, rate, 2.0, 12.0) : renderSampleSequence (tone, rate, 2.0, 12.0);
        ASSERT_TRUE (std::holds_alternative<PlanarAudio> (rendered)) << std::get<std::string> (rendered);
        const auto& out = std::get<PlanarAudio> (rendered);
        ASSERT_EQ (out.numChannels, 2u);
        EXPECT_GE (out.numFrames, static_cast<std::size_t> ((1.0 + tailSeconds) * rate)) << engine;
        EXPECT_NEAR (loudestFrequency (out, 0, rate), 880.0, 2.0) << engine;
        EXPECT_NEAR (loudestFrequency (out, 1, rate), 1320.0, 3.0) << engine;
    }
}
} // namespace
