// Reading a stream faster through rate halvings gives what the sinc kernel gives reading it
// directly, to about 100 dB: tones near the cut-off keep their level, tones above it stay out,
// and seeks, jumps back (a loop wrapping) and the stream's ends change nothing.

#include "elem/DecimatingReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace
{

constexpr std::int64_t streamFrames = 120000;

/** A stereo stream of sines, each {frequency re the stream's Nyquist, amplitude}, left and right
    at different phases. */
struct Stream
{
    std::vector<float> left, right;
};

Stream tones(std::vector<std::pair<double, double>> const& partials)
{
    Stream made {std::vector<float>(streamFrames), std::vector<float>(streamFrames)};
    for (std::int64_t i = 0; i < streamFrames; ++i)
    {
        double left = 0.0, right = 0.0;
        for (auto const& [frequency, amplitude] : partials)
        {
            left += amplitude * std::sin(std::numbers::pi * frequency * static_cast<double>(i));
            right += amplitude * std::cos(std::numbers::pi * frequency * static_cast<double>(i) + 0.3);
        }
        made.left[static_cast<std::size_t>(i)] = static_cast<float>(left);
        made.right[static_cast<std::size_t>(i)] = static_cast<float>(right);
    }
    return made;
}

double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; term > 1.0e-15 * sum; ++k)
    {
        term *= x * x / 4.0 / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

/** One channel's value at `position` read at `speed` through the sinc kernel computed exactly
    (a sinc at the cut-off min(1, 1 / speed) under a Kaiser window, beta 12, over 16 of its zero
    crossings either side: what elem::SincInterpolator tabulates), in double precision. */
double direct(std::vector<float> const& frames, double speed, double position)
{
    auto const cutOff = std::min(1.0, 1.0 / speed);
    auto const reach = 16.0 / cutOff;
    double sum = 0.0;
    auto const first = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(position - reach)) + 1, 0);
    auto const last = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(position + reach)), streamFrames - 1);
    for (auto k = first; k <= last; ++k)
    {
        auto const x = (static_cast<double>(k) - position) * cutOff;
        auto const sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        auto const r = std::min(std::abs(x) / 16.0, 1.0);
        sum += cutOff * sinc * besselI0(12.0 * std::sqrt(1.0 - r * r)) / besselI0(12.0) * frames[static_cast<std::size_t>(k)];
    }
    return sum;
}

/** The largest difference from the direct kernel, and the largest value read, over `count`
    frames read from `start` on at `speed` (left and right). */
struct Comparison
{
    double largestError = 0.0, largestValue = 0.0;
};

Comparison compare(Stream const& stream, double speed, double start, int count)
{
    elem::DecimatingReader::prepare();
    elem::DecimatingReader::Weights const weights(speed);
    elem::DecimatingReader reader;
    reader.setSource(stream.left.data(), stream.right.data(), streamFrames, weights);
    Comparison result;
    for (int i = 0; i < count; ++i)
    {
        auto const position = start + speed * i;
        float left = 0.0f, right = 0.0f;
        reader.read(position, left, right);
        auto const exactLeft = direct(stream.left, speed, position);
        auto const exactRight = direct(stream.right, speed, position);
        result.largestError = std::max({result.largestError, std::abs(left - exactLeft), std::abs(right - exactRight)});
        result.largestValue = std::max({result.largestValue, std::abs(exactLeft), std::abs(exactRight)});
    }
    return result;
}

double decibels(double ratio) { return 20.0 * std::log10(std::max(ratio, 1.0e-12)); }

constexpr double speeds[] = {1.0001, 1.5, 2.0, 3.0, 4.0, 5.3, 7.9, 8.0, 11.0, 16.0, 23.0};

TEST(DecimatingReader, MatchesTheDirectKernelWithToneNearItsCutOffAndAnotherAboveAtEverySpeed)
{
    for (auto const speed : speeds)
    {
        SCOPED_TRACE(speed);
        auto const cutOff = 1.0 / speed; // re the stream's Nyquist
        // Within the passband, at the top of its roll-off, and two above the cut-off (one where
        // a halving stage's own stop band begins).
        auto const stream = tones({{0.5 * cutOff, 0.25}, {0.9 * cutOff, 0.25}, {1.5 * cutOff, 0.25}, {std::min(0.97, 3.1 * cutOff), 0.25}});
        auto const result = compare(stream, speed, 20000.37, 1500);
        EXPECT_GT(result.largestValue, 0.2);
        EXPECT_LT(decibels(result.largestError / 0.25), -100.0);
    }
}

TEST(DecimatingReader, KeepsTonesAboveItsCutOffOutAtEverySpeed)
{
    for (auto const speed : speeds)
    {
        SCOPED_TRACE(speed);
        auto const cutOff = 1.0 / speed;
        // Beyond the kernel's roll-off (to 1.24 x the cut-off): from there to the top of the band.
        for (auto const frequency : {1.3 * cutOff, 0.5 * (1.0 + 1.3 * cutOff), 0.99})
        {
            if (frequency >= 1.0 || frequency <= 1.3 * cutOff - 1.0e-9 || (frequency > 0.98 && 1.3 * cutOff > 0.98))
                continue;
            SCOPED_TRACE(frequency);
            auto const stream = tones({{frequency, 1.0}});
            elem::DecimatingReader::Weights const weights(speed);
            elem::DecimatingReader reader;
            reader.setSource(stream.left.data(), stream.right.data(), streamFrames, weights);
            double largest = 0.0;
            for (int i = 0; i < 1500; ++i)
            {
                float left = 0.0f, right = 0.0f;
                reader.read(20000.61 + speed * i, left, right);
                largest = std::max({largest, static_cast<double>(std::abs(left)), static_cast<double>(std::abs(right))});
            }
            EXPECT_LT(decibels(largest), -100.0);
        }
    }
}

TEST(DecimatingReader, ReadsTheSameAfterJumpsBackAndSeeksAsReadingThereAfresh)
{
    auto const stream = tones({{0.013, 0.4}, {0.041, 0.3}, {0.3, 0.2}});
    for (auto const speed : {1.5, 4.5, 16.0})
    {
        SCOPED_TRACE(speed);
        elem::DecimatingReader::Weights const weights(speed);
        elem::DecimatingReader travelled;
        travelled.setSource(stream.left.data(), stream.right.data(), streamFrames, weights);
        // Forwards, a loop of 3,000 frames wrapping (a jump back beyond the windows), a short
        // loop of 100 frames wrapping (within them), a seek ahead and one back to the start.
        std::vector<double> positions;
        for (double p = 5000.25; p < 9000.0; p += speed)
            positions.push_back(p >= 8000.0 ? p - 3000.0 : p);
        for (int wrap = 0; wrap < 5; ++wrap)
            for (double p = 7000.5; p < 7100.0; p += speed)
                positions.push_back(p);
        for (double p = 60000.0; p < 60400.0; p += speed)
            positions.push_back(p);
        for (double p = 0.0; p < 400.0; p += speed)
            positions.push_back(p);
        for (auto const position : positions)
        {
            elem::DecimatingReader fresh;
            fresh.setSource(stream.left.data(), stream.right.data(), streamFrames, weights);
            float left = 0.0f, right = 0.0f, freshLeft = 0.0f, freshRight = 0.0f;
            travelled.read(position, left, right);
            fresh.read(position, freshLeft, freshRight);
            ASSERT_EQ(left, freshLeft) << position;
            ASSERT_EQ(right, freshRight) << position;
        }
    }
}

TEST(DecimatingReader, ReadsTheStreamsEndsAsTheDirectKernelWithSilenceBeyond)
{
    auto const stream = tones({{0.01, 0.5}, {0.02, 0.4}});
    for (auto const speed : {2.5, 6.0, 16.0})
    {
        SCOPED_TRACE(speed);
        elem::DecimatingReader::Weights const weights(speed);
        elem::DecimatingReader reader;
        reader.setSource(stream.left.data(), stream.right.data(), streamFrames, weights);
        double largestError = 0.0;
        for (auto const start : {-300.0, static_cast<double>(streamFrames) - 300.0})
            for (double position = start; position < start + 600.0; position += speed)
            {
                float left = 0.0f, right = 0.0f;
                reader.read(position, left, right);
                largestError = std::max({largestError, std::abs(left - direct(stream.left, speed, position)),
                                         std::abs(right - direct(stream.right, speed, position))});
            }
        EXPECT_LT(decibels(largestError), -100.0);
    }
}

} // namespace
