// What a listener hears of the spectral stretcher, measured on rendered audio: tones keep their
// pitch and level, drum hits stay sharp and on time, and neither starts nor ratio changes click.

#include "elem/SampleStretcher.h"
#include "elem/SpectralStretcher.h"

#include "PartialAmplitude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr std::size_t block = 128;

using Signal = std::function<float(std::int64_t frame, std::size_t channel)>;

/** Renders `seconds` of output of a stereo stream stretched by `ratio` (ratioAt, when given,
    changes it before each block), in blocks of 128 frames. Returns the left channel and, in
    `right`, the right one. */
std::vector<float> stretch(Signal const& signal, double ratio, double seconds, std::vector<float>* right = nullptr,
                           std::function<double(std::size_t blockIndex)> const& ratioAt = {})
{
    elem::SpectralStretcher stretcher(2, rate);
    stretcher.setTimeRatio(ratio);
    std::int64_t read = 0;
    auto const source = [&](float* const* channels, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++read)
            for (std::size_t c = 0; c < 2; ++c)
                channels[c][i] = signal(read, c);
    };
    std::vector<float> left(block), otherRight(block), out;
    float* outputs[] = {left.data(), otherRight.data()};
    for (std::size_t b = 0; b * block < static_cast<std::size_t>(seconds * rate); ++b)
    {
        if (ratioAt)
            stretcher.setTimeRatio(ratioAt(b));
        stretcher.render(source, outputs, block);
        out.insert(out.end(), left.begin(), left.end());
        if (right != nullptr)
            right->insert(right->end(), otherRight.begin(), otherRight.end());
    }
    return out;
}

Signal sine(double hz, double amplitude = 0.5)
{
    return [=](std::int64_t frame, std::size_t) {
        return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / rate));
    };
}

/** Frequency from the upward zero crossings (interpolated) between two frames. */
double frequencyOf(std::vector<float> const& x, std::size_t from, std::size_t to)
{
    double first = -1.0, last = -1.0;
    int periods = -1;
    for (auto i = from; i + 1 < to; ++i)
        if (x[i] <= 0.0f && x[i + 1] > 0.0f)
        {
            auto const at = static_cast<double>(i) + static_cast<double>(x[i]) / static_cast<double>(x[i] - x[i + 1]);
            if (first < 0.0)
                first = at;
            last = at;
            ++periods;
        }
    return periods > 0 ? static_cast<double>(periods) * rate / (last - first) : 0.0;
}

double rmsOf(std::vector<float> const& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

/** The largest second difference: a click shows as one far above a smooth signal's. */
float roughestStep(std::vector<float> const& x, std::size_t from, std::size_t to)
{
    float roughest = 0.0f;
    for (auto i = std::max<std::size_t>(from, 2); i < to; ++i)
        roughest = std::max(roughest, std::abs(x[i] - 2.0f * x[i - 1] + x[i - 2]));
    return roughest;
}

TEST(SpectralStretcher, tones_keep_their_pitch_and_level_at_any_ratio)
{
    for (double const ratio : {0.75, 1.5, 0.5, 2.0, 4.0})
        for (double const hz : {110.0, 441.0, 2500.0})
        {
            auto const out = stretch(sine(hz), ratio, 2.0);
            auto const found = frequencyOf(out, 12000, 96000);
            EXPECT_NEAR(found, hz, hz * 0.001) << "ratio " << ratio << ", " << hz << " Hz";
            EXPECT_NEAR(decibels(rmsOf(out, 12000, 96000) / (0.5 / std::numbers::sqrt2)), 0.0, 1.0) << "ratio " << ratio << ", " << hz << " Hz";
        }
}

TEST(SpectralStretcher, a_chord_keeps_every_note_and_its_level)
{
    Signal const chord = [](std::int64_t frame, std::size_t channel) {
        auto const t = static_cast<double>(frame) / rate;
        return static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 220.0 * t) + 0.2 * std::sin(2.0 * std::numbers::pi * 277.2 * t + static_cast<double>(channel))
                                  + 0.2 * std::sin(2.0 * std::numbers::pi * 329.6 * t));
    };
    std::vector<float> input(96000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = chord(static_cast<std::int64_t>(i), 0);
    for (double const ratio : {0.75, 1.5})
    {
        auto const out = stretch(chord, ratio, 2.0);
        EXPECT_NEAR(decibels(rmsOf(out, 12000, 96000) / rmsOf(input, 12000, 96000)), 0.0, 1.0) << "ratio " << ratio;
    }
}

/** White noise, uniform in [-1, 1), different in each channel: each frame's own hash. */
double whiteNoise(std::int64_t frame, std::size_t channel)
{
    auto z = static_cast<std::uint64_t>(frame * 2 + static_cast<std::int64_t>(channel)) + 0x9e3779b97f4a7c15u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    return static_cast<double>(z >> 40) / static_cast<double>(1u << 24) * 2.0 - 1.0;
}

/** Decaying noise hits, one every quarter second from 0.1 s, instantly at full level. */
float hits(std::int64_t frame, std::size_t channel)
{
    auto const period = static_cast<std::int64_t>(0.25 * rate);
    auto const first = static_cast<std::int64_t>(0.1 * rate);
    if (frame < first)
        return 0.0f;
    auto const since = (frame - first) % period;
    return static_cast<float>(0.8 * whiteNoise(frame, channel) * std::exp(-static_cast<double>(since) / rate * 40.0));
}

/** Envelope: the largest magnitude within each millisecond. */
std::vector<float> envelopeOf(std::vector<float> const& x)
{
    constexpr std::size_t ms = 48;
    std::vector<float> envelope(x.size() / ms);
    for (std::size_t i = 0; i < envelope.size(); ++i)
        for (std::size_t k = 0; k < ms; ++k)
            envelope[i] = std::max(envelope[i], std::abs(x[i * ms + k]));
    return envelope;
}

TEST(SpectralStretcher, drum_hits_stay_sharp_loud_and_on_time)
{
    // Each hit's frames are copied unstretched, and the stretch they skipped is made up before
    // the next hit: every one comes on time.
    for (double const ratio : {0.5, 0.75, 1.5, 3.0})
    {
        auto const out = stretch(hits, ratio, 0.1 * ratio + 8 * 0.25 * ratio);
        auto const envelope = envelopeOf(out);
        for (int hit = 0; hit < 7; ++hit)
        {
            // Within 40 ms of where the hit is due: its envelope's rise from a tenth to nine
            // tenths of its peak (the onset's spread), and where it reaches nine tenths.
            auto const due = (0.1 + 0.25 * hit) * ratio * 1000.0; // in ms
            auto const from = static_cast<std::size_t>(due - 40.0), to = static_cast<std::size_t>(due + 40.0);
            auto const peak = *std::max_element(envelope.begin() + static_cast<std::ptrdiff_t>(from), envelope.begin() + static_cast<std::ptrdiff_t>(to));
            auto first = from, loud = from;
            while (envelope[first] < 0.1f * peak)
                ++first;
            while (envelope[loud] < 0.9f * peak)
                ++loud;
            EXPECT_LE(loud - first, 5u) << "ratio " << ratio << ", hit " << hit << ": onset spread in ms";
            EXPECT_NEAR(static_cast<double>(first), due, 1.0) << "ratio " << ratio << ", hit " << hit << ": onset time in ms";
            EXPECT_NEAR(decibels(peak / 0.8), 0.0, 1.0) << "ratio " << ratio << ", hit " << hit << ": peak level";
        }
    }
}

TEST(SpectralStretcher, starts_and_ratio_changes_do_not_click)
{
    // A tone that starts at full level at the stream's first frame comes out unchanged at first.
    Signal const fromPeak = [](std::int64_t frame, std::size_t) {
        return static_cast<float>(0.5 * std::cos(2.0 * std::numbers::pi * 441.0 * static_cast<double>(frame) / rate));
    };
    auto const start = stretch(fromPeak, 1.5, 0.1);
    for (std::size_t i = 0; i < 480; ++i)
        ASSERT_NEAR(start[i], fromPeak(static_cast<std::int64_t>(i), 0), 1.0e-4f) << i;

    // The smooth tone's own second differences are 0.5 x (2 pi 441 / 48000)^2 = 0.0017 at most.
    auto const smooth = 0.5f * static_cast<float>(std::pow(2.0 * std::numbers::pi * 441.0 / rate, 2.0));
    auto const steady = stretch(sine(441.0), 1.5, 2.0);
    EXPECT_LT(roughestStep(steady, 0, steady.size()), 3.0f * smooth);
    // The ratio jumps between 0.6 and 1.7 every 50 ms, and glides for the last second.
    auto const changing = stretch(sine(441.0), 1.0, 3.0, nullptr, [](std::size_t b) {
        return b < 750 ? (b / 19 % 2 == 0 ? 0.6 : 1.7) : 1.0 + 0.6 * std::sin(static_cast<double>(b) * 0.02);
    });
    EXPECT_LT(roughestStep(changing, 0, changing.size()), 3.0f * smooth);
    EXPECT_NEAR(decibels(rmsOf(changing, 4800, changing.size()) / (0.5 / std::numbers::sqrt2)), 0.0, 1.0);
}

TEST(SpectralStretcher, the_stereo_image_is_kept)
{
    // The right channel is the left a little later and quieter: so it stays.
    Signal const panned = [](std::int64_t frame, std::size_t channel) {
        auto const t = static_cast<double>(frame) / rate - (channel == 1 ? 0.0003 : 0.0);
        return static_cast<float>((channel == 1 ? 0.25 : 0.5) * std::sin(2.0 * std::numbers::pi * 441.0 * t));
    };
    std::vector<float> right;
    auto const left = stretch(panned, 1.5, 1.0, &right);
    EXPECT_NEAR(decibels(rmsOf(right, 12000, 48000) / rmsOf(left, 12000, 48000)), decibels(0.5), 0.2);
    double lag = 0.0, lead = 0.0;
    for (std::size_t i = 12000; i < 48000; ++i)
    {
        lag += static_cast<double>(left[i]) * right[i + 14]; // 0.3 ms at 48 kHz
        lead += static_cast<double>(left[i]) * right[i];
    }
    EXPECT_GT(lag, lead);
}

/** The amplitude of the partial at hz over [from, to) of a stream at 48 kHz. */
double amplitudeAt(std::vector<float> const& x, std::size_t from, std::size_t to, double hz)
{
    return elem::test::partialAmplitude(x, from, to, hz, rate);
}

// Frames of noise cohere only in part, the less the further apart they are read, and their
// overlap-add comes out quieter than a tone's unless made up for; a tone in the noise keeps its
// own level all the same.
TEST(SpectralStretcher, noise_keeps_its_level_and_a_tone_in_it_keeps_its_own)
{
    Signal const noise = [](std::int64_t frame, std::size_t channel) { return static_cast<float>(0.3 * whiteNoise(frame, channel)); };
    auto const noiseRms = 0.3 / std::sqrt(3.0);
    for (double const ratio : {0.5, 0.625, 0.75, 1.5, 2.0, 3.0})
    {
        auto const out = stretch(noise, ratio, 3.0);
        EXPECT_NEAR(decibels(rmsOf(out, 24000, 120000) / noiseRms), 0.0, 1.0) << "ratio " << ratio;
    }
    Signal const toneInNoise = [&](std::int64_t frame, std::size_t channel) { return sine(1000.0, 0.3)(frame, channel) + noise(frame, channel); };
    for (double const ratio : {0.5, 0.75, 2.0})
    {
        auto const out = stretch(toneInNoise, ratio, 3.0);
        auto const tone = amplitudeAt(out, 24000, 120000, 1000.0);
        auto const rms = rmsOf(out, 24000, 120000);
        EXPECT_NEAR(decibels(tone / 0.3), 0.0, 0.5) << "ratio " << ratio << ": the tone";
        EXPECT_NEAR(10.0 * std::log10((rms * rms - tone * tone / 2.0) / (noiseRms * noiseRms)), 0.0, 1.0) << "ratio " << ratio << ": the noise";
    }
}

/** The frequency within 6 cents of hz where the partial is strongest, to a tenth of a cent (6
    means it is not there). */
double partialFrequencyNear(std::vector<float> const& x, std::size_t from, std::size_t to, double hz)
{
    auto best = hz;
    auto strongest = 0.0;
    for (int tenth = -60; tenth <= 60; ++tenth)
    {
        auto const f = hz * std::pow(2.0, tenth / 12000.0);
        if (auto const a = amplitudeAt(x, from, to, f); a > strongest)
        {
            strongest = a;
            best = f;
        }
    }
    return best;
}

double centsBetween(double a, double b) { return 1200.0 * std::log2(a / b); }

struct Partial
{
    double hz;
    double amplitude;
};

Signal partials(std::vector<Partial> left, std::vector<Partial> right)
{
    return [=](std::int64_t frame, std::size_t channel) {
        double sum = 0.0;
        for (auto const& p : channel == 0 ? left : right)
            sum += p.amplitude * std::sin(2.0 * std::numbers::pi * p.hz * static_cast<double>(frame) / rate + p.hz);
        return static_cast<float>(sum);
    };
}

/** Every partial of each channel comes out at its pitch (within `cents`) and level (0.5 dB) from
    1 s to 1.5 s of a 2 s render at each ratio. */
void expectPartialsKept(char const* what, std::vector<Partial> const& left, std::vector<Partial> const& right, double cents)
{
    for (double const ratio : {0.5, 0.75, 1.5, 3.0})
    {
        std::vector<float> outRight;
        auto const outLeft = stretch(partials(left, right), ratio, 2.0, &outRight);
        for (std::size_t c = 0; c < 2; ++c)
            for (auto const& p : c == 0 ? left : right)
            {
                auto const& out = c == 0 ? outLeft : outRight;
                auto const found = partialFrequencyNear(out, 48000, 72000, p.hz);
                EXPECT_NEAR(centsBetween(found, p.hz), 0.0, cents) << what << ", ratio " << ratio << ", channel " << c << ", " << p.hz << " Hz";
                EXPECT_NEAR(decibels(amplitudeAt(out, 48000, 72000, p.hz) / p.amplitude), 0.0, 0.5)
                    << what << ", ratio " << ratio << ", channel " << c << ", " << p.hz << " Hz";
            }
    }
}

// Channels that differ keep their own pitches: a phase shared by both channels follows the
// louder one, turning the other's partials over from frame to frame.
TEST(SpectralStretcher, channels_with_different_tones_each_keep_their_pitch_and_level)
{
    expectPartialsKept("440 / 660 Hz", {{440.0, 0.3}}, {{660.0, 0.3}}, 2.0);
    // Notes of different chords in the two channels, less than a bin apart across them.
    expectPartialsKept("C / A major", {{261.63, 0.08}, {329.63, 0.08}, {392.0, 0.08}, {523.25, 0.04}},
                       {{220.0, 0.08}, {277.18, 0.08}, {329.63, 0.08}, {554.37, 0.04}}, 3.0);
}

TEST(SpectralStretcher, anti_phase_channels_stay_in_tune_and_opposite)
{
    Signal const opposite = [](std::int64_t frame, std::size_t channel) {
        auto const x = 0.4 * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(frame) / rate);
        return static_cast<float>(channel == 0 ? x : -x);
    };
    for (double const ratio : {0.75, 1.5, 3.0})
    {
        std::vector<float> right;
        auto const left = stretch(opposite, ratio, 2.0, &right);
        EXPECT_NEAR(centsBetween(partialFrequencyNear(left, 24000, 48000, 441.0), 441.0), 0.0, 2.0) << "ratio " << ratio;
        EXPECT_NEAR(decibels(amplitudeAt(left, 24000, 96000, 441.0) / 0.4), 0.0, 0.5) << "ratio " << ratio;
        for (std::size_t i = 24000; i < 96000; ++i)
            ASSERT_NEAR(right[i], -left[i], 1.0e-4f) << "ratio " << ratio << ", frame " << i;
    }
}

// Partials 34 Hz apart (1.5 bins of a 43 ms frame), and partials below 47 Hz, are each locked.
TEST(SpectralStretcher, close_and_low_partials_keep_their_pitch_and_level)
{
    expectPartialsKept("131 + 165 Hz", {{131.0, 0.25}, {165.0, 0.25}}, {{131.0, 0.25}, {165.0, 0.25}}, 3.0);
    expectPartialsKept("35 Hz under 440 Hz", {{35.0, 0.3}, {440.0, 0.1}}, {{35.0, 0.3}}, 3.0);
}

/** The power of x over [from, to) outside the given partials, re theirs (Hann-weighted, so that
    neither partial periods at the ends nor the partials' cross terms count), in dB. */
double offPartialDecibels(std::vector<float> const& x, std::size_t from, std::size_t to, std::vector<Partial> const& kept)
{
    double power = 0.0, weights = 0.0;
    auto const n = static_cast<double>(to - from);
    for (auto i = from; i < to; ++i)
    {
        auto const w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - from) / n);
        power += w * static_cast<double>(x[i]) * x[i];
        weights += w;
    }
    power /= weights;
    double wanted = 0.0, found = 0.0;
    for (auto const& p : kept)
    {
        wanted += p.amplitude * p.amplitude / 2.0;
        auto const a = amplitudeAt(x, from, to, p.hz);
        found += a * a / 2.0;
    }
    return 10.0 * std::log10(std::max(power - found, 1.0e-30) / wanted);
}

// A bin between two close partials holds some of each; turned as one of them, the other's share
// comes out as a tone between them, and their beating bends each one's phase read from frame to
// frame, and the partials' phases carried on from bins that hold both warble at that rate. What
// is left beside the partials stays far down.
TEST(SpectralStretcher, close_partials_leave_no_tones_between_them)
{
    struct Case
    {
        char const* what;
        std::vector<Partial> partials;
        double limit; // dB
    };
    for (auto const& [what, tones, limit] : {Case {"131 + 165 Hz", {{131.0, 0.25}, {165.0, 0.25}}, -60.0},
                                             Case {"C major, 2 harmonics", {{261.63, 0.1}, {329.63, 0.1}, {392.0, 0.1}, {523.25, 0.05}, {659.26, 0.05}, {784.0, 0.05}}, -55.0}})
        for (double const ratio : {0.5, 0.75, 1.5, 2.0, 3.0})
        {
            auto const out = stretch(partials(tones, tones), ratio, 2.0);
            EXPECT_LT(offPartialDecibels(out, 36000, 84000, tones), limit) << what << ", ratio " << ratio;
        }
}

// Separation runs over the peaks from the lowest, whatever that one is: a faint rumble below a
// chord, too weak to be separated itself, leaves the chord's partials separated as without it.
TEST(SpectralStretcher, a_faint_partial_below_a_chord_leaves_its_separation_as_it_was)
{
    std::vector<Partial> const chord {{261.63, 0.1}, {329.63, 0.1}, {392.0, 0.1}, {523.25, 0.05}, {659.26, 0.05}, {784.0, 0.05}};
    auto withRumble = chord;
    withRumble.insert(withRumble.begin(), Partial {20.0, 1.0e-4});
    for (double const ratio : {0.75, 2.0, 3.0})
    {
        auto const alone = offPartialDecibels(stretch(partials(chord, chord), ratio, 2.0), 36000, 84000, chord);
        auto const under = offPartialDecibels(stretch(partials(withRumble, withRumble), ratio, 2.0), 36000, 84000, withRumble);
        EXPECT_NEAR(under, alone, 0.3) << "ratio " << ratio;
    }
}

/** Renders `seconds` of a stereo signal through a SampleStretcher (stretch, shift) in blocks
    of 128 frames; returns the left channel from the stretcher's latency on. */
std::vector<float> stretchAndShift(Signal const& signal, double stretchBy, double shift, double seconds)
{
    elem::SampleStretcher stretcher(2, rate, static_cast<int>(block), stretchBy, shift);
    std::vector<float> left(block), right(block), out;
    float* outputs[] = {left.data(), right.data()};
    std::int64_t read = 0;
    for (std::size_t done = 0; done < static_cast<std::size_t>(seconds * rate) + stretcher.latency(); done += block)
    {
        auto const frames = stretcher.sourceFramesFor(block);
        for (std::size_t i = 0; i < frames; ++i, ++read)
            for (std::size_t c = 0; c < 2; ++c)
                stretcher.input()[c][i] = signal(read, c);
        stretcher.process(frames, outputs, 2, block);
        out.insert(out.end(), left.begin(), left.end());
    }
    EXPECT_EQ(stretcher.lostFrames(), 0u);
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(stretcher.latency()));
    return out;
}

// Transposing reads the source faster or slower band-limited: nothing folds back below the
// output's Nyquist frequency, and a tone moved above it is gone.
TEST(SampleStretcher, transposition_leaves_no_aliases)
{
    struct Case
    {
        double hz;
        double shift;
    };
    for (auto const& c : {Case {10000.0, 7.0}, Case {3000.0, -12.0}, Case {5000.0, 36.0}, Case {15000.0, 12.0}})
    {
        // The tone fades in over 10 ms after 0.1 s of silence, as a sample's note would.
        Signal const tone = [hz = c.hz](std::int64_t frame, std::size_t) {
            auto const t = static_cast<double>(frame) / rate - 0.1;
            return t < 0.0 ? 0.0f : static_cast<float>(0.3 * std::min(t / 0.01, 1.0) * std::sin(2.0 * std::numbers::pi * hz * t));
        };
        auto const out = stretchAndShift(tone, 1.0, c.shift, 2.0);
        auto const moved = c.hz * std::pow(2.0, c.shift / 12.0);
        // What is left once the moved tone (fitted by least squares) is taken out.
        double ss = 0.0, cc = 0.0, sc = 0.0, xs = 0.0, xc = 0.0;
        for (std::size_t i = 24000; i < 84000; ++i)
        {
            auto const angle = 2.0 * std::numbers::pi * moved * static_cast<double>(i) / rate;
            auto const si = moved < rate / 2.0 ? std::sin(angle) : 0.0, co = moved < rate / 2.0 ? std::cos(angle) : 0.0;
            ss += si * si;
            cc += co * co;
            sc += si * co;
            xs += out[i] * si;
            xc += out[i] * co;
        }
        auto const determinant = ss * cc - sc * sc;
        auto const a = determinant > 0.0 ? (xs * cc - xc * sc) / determinant : 0.0;
        auto const b = determinant > 0.0 ? (xc * ss - xs * sc) / determinant : 0.0;
        double residual = 0.0;
        for (std::size_t i = 24000; i < 84000; ++i)
        {
            auto const angle = 2.0 * std::numbers::pi * moved * static_cast<double>(i) / rate;
            auto const e = out[i] - (moved < rate / 2.0 ? a * std::sin(angle) + b * std::cos(angle) : 0.0);
            residual += e * e;
        }
        auto const rest = std::sqrt(residual / 60000.0);
        EXPECT_LT(decibels(rest / (0.3 / std::numbers::sqrt2)), -60.0) << c.hz << " Hz, shift " << c.shift;
    }
}

// Transposed down after stretching, partials 34 Hz apart, 17 Hz (1.5 bins) an octave down, are
// still told apart and each locked.
// A third difference stays small on a smooth tone and leaps at any step or rough edge. Images a
// slowed read leaves just below Nyquist roughen a low tone transposed down; a stream that starts
// with silence began with the windows' smear of its first sound, cut off at the stream's first
// frame. Two tones fading in after 0.1 s of silence come out no rougher than the ideal.
TEST(SampleStretcher, transposed_tones_start_and_run_without_rough_edges)
{
    std::vector<Partial> const tones {{131.0, 0.25}, {165.0, 0.25}};
    auto const steady = partials(tones, tones);
    Signal const afterSilence = [&](std::int64_t frame, std::size_t channel) {
        auto const since = static_cast<double>(frame) / rate - 0.1;
        if (since <= 0.0)
            return 0.0f;
        auto const rise = std::sin(std::numbers::pi / 2.0 * std::min(since / 0.01, 1.0));
        return static_cast<float>(rise * rise) * steady(frame, channel);
    };
    for (double const shift : {-12.0, 36.0})
    {
        // The silence of the latency before it, too.
        auto out = stretchAndShift(afterSilence, 1.0, shift, 1.0);
        out.insert(out.begin(), 3, 0.0f);
        // The ideal's largest third difference, at most: every partial's, added; and what
        // single-precision arithmetic leaves (about -130 dB) gives up to about 2.4e-6.
        double ideal = 2.4e-6;
        for (auto const& p : tones)
            if (auto const hz = p.hz * std::pow(2.0, shift / 12.0); hz < rate / 2.0)
                ideal += p.amplitude * std::pow(2.0 * std::sin(std::numbers::pi * hz / rate), 3.0);
        double roughest = 0.0;
        for (std::size_t i = 3; i < 40000; ++i)
            roughest = std::max(roughest, std::abs(static_cast<double>(out[i]) - 3.0 * out[i - 1] + 3.0 * out[i - 2] - out[i - 3]));
        EXPECT_LE(roughest, 1.2 * ideal) << shift << " semitones";
    }
}

TEST(SampleStretcher, close_partials_transposed_down_keep_their_pitch_and_level)
{
    auto const twoTones = partials({{131.0, 0.25}, {165.0, 0.25}}, {{131.0, 0.25}, {165.0, 0.25}});
    for (double const stretchBy : {0.5, 1.0, 2.0})
    {
        auto const out = stretchAndShift(twoTones, stretchBy, -12.0, 2.0);
        for (double const hz : {65.5, 82.5})
        {
            EXPECT_NEAR(centsBetween(partialFrequencyNear(out, 48000, 72000, hz), hz), 0.0, 3.0) << "stretch " << stretchBy << ", " << hz << " Hz";
            EXPECT_NEAR(decibels(amplitudeAt(out, 48000, 72000, hz) / 0.25), 0.0, 0.5) << "stretch " << stretchBy << ", " << hz << " Hz";
        }
    }
}

// A stream that starts with silence keeps its schedule: three octaves up (the stretcher runs at
// 8 times the stretch), the first hit still comes when it is due.
TEST(SampleStretcher, the_first_hit_is_on_time_however_far_a_stream_is_transposed)
{
    for (double const shift : {-24.0, 0.0, 12.0, 36.0})
    {
        auto const out = stretchAndShift(hits, 1.0, shift, 1.0);
        auto const envelope = envelopeOf(out);
        std::size_t first = 0;
        while (first < envelope.size() && envelope[first] < 0.1f)
            ++first;
        EXPECT_NEAR(static_cast<double>(first), 100.0, 1.0) << "shift " << shift << ": onset in ms";
    }
}

} // namespace
