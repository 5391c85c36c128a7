// What a listener hears of the spectral stretcher, measured on rendered audio: tones keep their
// pitch and level, drum hits stay sharp and on time, and neither starts nor ratio changes click.

#include "elem/SpectralStretcher.h"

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

/** Decaying noise hits, one every quarter second from 0.1 s, instantly at full level. */
float hits(std::int64_t frame, std::size_t channel)
{
    auto const period = static_cast<std::int64_t>(0.25 * rate);
    auto const first = static_cast<std::int64_t>(0.1 * rate);
    if (frame < first)
        return 0.0f;
    auto const since = (frame - first) % period;
    auto const noise = static_cast<std::uint32_t>((frame * 2 + static_cast<std::int64_t>(channel)) * 2654435761u) >> 8;
    auto const white = static_cast<double>(noise) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    return static_cast<float>(0.8 * white * std::exp(-static_cast<double>(since) / rate * 40.0));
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
    for (double const ratio : {1.5, 0.75})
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
            EXPECT_NEAR(static_cast<double>(first), due, 5.0) << "ratio " << ratio << ", hit " << hit << ": onset time in ms";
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

} // namespace
