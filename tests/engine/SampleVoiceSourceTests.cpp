// A voice's source read faster through its stretcher's decimating reader gives the stream the
// sinc kernel gives reading each frame on its own, to 105 dB at least: from a fractional start,
// across its loop wrapping (shorter and longer than the reader keeps), after a seek, and at the
// sample's end, where silence follows.

#include "engine/nodes/SampleVoiceSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace revura::test
{
namespace
{

// Fills both channels with two summed sines at fixed rates in radians per frame, so each channel
// peaks near 0.7 and varies smoothly enough to show resampling error.
std::shared_ptr<elem::AudioBufferResource> twoTones (std::size_t frames)
{
    std::vector<float> left (frames), right (frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const auto t = static_cast<double> (i);
        left[i] = static_cast<float> (0.4 * std::sin (0.011 * t) + 0.3 * std::sin (0.09 * t));
        right[i] = static_cast<float> (0.4 * std::cos (0.017 * t) + 0.3 * std::sin (0.05 * t));
    }
    const float* channels[] = { left.data(), right.data() };
    return std::make_shared<elem::AudioBufferResource> (channels, 2, frames);
}

TEST (SampleVoiceSource, reads_the_same_stream_through_a_decimating_reader_across_loops_seeks_and_the_end)
{
    const auto sample = twoTones (200000);
    struct Case
    {
        const char* what;
        std::size_t start, end, loopStart, loopEnd;
        double from;
    };
    // Each case starts at a fractional frame. The two loops span 4,000 and 55,000 frames. In the
    // last case, 40 blocks of 300 frames at speed 1.5 move the source from 190,000.25 to about
    // 208,000, past the buffer's 200,000 frames.
    const Case cases[] {
        { "a loop shorter than the reader keeps", 1000, 200000, 5000, 9000, 1000.37 },
        { "a loop longer than it keeps", 1000, 200000, 5000, 60000, 1000.37 },
        { "to the end of a part of the sample", 1000, 150000, 0, 0, 140000.5 },
        { "to the end of the sample", 0, 200000, 0, 0, 190000.25 },
    };
    // Called once, before the loop builds any Weights or reader.
    elem::DecimatingReader::prepare();
    for (const auto& c : cases)
        for (const double speed : { 1.5, 4.0, 16.0 })
        {
            SCOPED_TRACE (std::string (c.what) + ", speed " + std::to_string (speed));
            const elem::DecimatingReader::Weights weights (speed);
            SampleVoiceSource source { sample.get(), c.start, c.end, c.loopStart, c.loopEnd, speed };
            // The copy keeps the same bounds and speed; only the copy reads through the weights
            // and reader, so the plain source gives the reference stream.
            SampleVoiceSource withWeights = source;
            withWeights.weights = &weights;
            elem::DecimatingReader reader;
            constexpr std::size_t block = 300, blocks = 80;
            double decimated = c.from, direct = c.from;
            std::vector<float> left (block), right (block), directLeft (block), directRight (block);
            double largest = 0.0, largestError = 0.0;
            for (std::size_t b = 0; b < blocks; ++b)
            {
                // Halfway through, both paths jump back to the same fractional frame, so whatever
                // the reader kept from before the jump must not leak into the new stream.
                if (b == blocks / 2)
                    decimated = direct = static_cast<double> (c.start) + 777.5; // a seek back
                withWeights.read (decimated, left.data(), right.data(), block, &reader);
                source.read (direct, directLeft.data(), directRight.data(), block);
                // Both paths must also leave their positions at exactly the same point after every
                // block.
                ASSERT_EQ (decimated, direct);
                for (std::size_t i = 0; i < block; ++i)
                {
                    largest = std::max ({ largest, static_cast<double> (std::abs (directLeft[i])), static_cast<double> (std::abs (directRight[i])) });
                    largestError = std::max ({ largestError, static_cast<double> (std::abs (left[i] - directLeft[i])),
                                               static_cast<double> (std::abs (right[i] - directRight[i])) });
                }
            }
            // Guards against a match that holds only because both streams are silent.
            EXPECT_GT (largest, 0.3);
            // The small offset keeps the logarithm finite when the error is zero. A bound of -105
            // dB means an error under about 5.6e-6.
            EXPECT_LT (20.0 * std::log10 (largestError + 1.0e-12), -105.0);
        }
}

} // namespace
} // namespace revura::test
