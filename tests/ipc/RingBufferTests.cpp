/*
 * Tests for RingBuffer, a fixed-capacity multi-channel sample FIFO. The tests check that write
 * reports how many frames it accepted and drops whatever does not fit, and that read and
 * mixClientAudio consume frames in order. Channels with no source or no output are handled
 * explicitly. acquireRingBuffer recycles pool entries that only the pool still holds.
 */
#include "engine/ipc/RingBuffer.h"

#include <gtest/gtest.h>

#include <numeric>

using revura::RingBuffer;

namespace
{
// Returns start, start+1, … so a dropped, repeated or reordered sample shows up as a wrong value
// at a known position.
std::vector<float> ramp (std::size_t n, float start)
{
    std::vector<float> values (n);
    std::iota (values.begin(), values.end(), start);
    return values;
}
} // namespace

TEST (RingBuffer, HoldsExactlyItsCapacityAndDropsTheEndOfALargerBlock)
{
    RingBuffer<float> ring (1, 1024);
    const auto block = ramp (1500, 0.0f);
    const float* source[] = { block.data() };

    // 1500 frames are offered to a ring of 1024. Only the first 1024 are accepted, frames 1024 to
    // 1499 are lost, and a full ring then accepts nothing.
    EXPECT_EQ (ring.write (source, 1, 1500), 1024u);
    EXPECT_EQ (ring.write (source, 1, 1), 0u);
    EXPECT_EQ (ring.framesAvailable(), 1024u);

    std::vector<float> out (1024);
    float* destination[] = { out.data() };
    EXPECT_EQ (ring.read (destination, 1024), 1024u);
    EXPECT_EQ (out.front(), 0.0f);
    // Reading back 0 to 1023 proves that the ring kept the start of the block and cut off its end.
    EXPECT_EQ (out.back(), 1023.0f);
    // A null source array and a zero frame count are both no-ops that report 0 frames written.
    EXPECT_EQ (ring.write (nullptr, 1, 10), 0u);
    EXPECT_EQ (ring.write (source, 1, 0), 0u);
}

TEST (RingBuffer, WrapsAroundChannelByChannelWithoutLosingOrReordering)
{
    RingBuffer<float> ring (2, 10);
    float next = 0.0f;
    float expected = 0.0f;
    // Seven rounds of 7 frames through a capacity of 10 move the write position across the end
    // repeatedly. Round 2, for example, writes slots 7, 8, 9, 0, 1, 2 and 3. That makes 49 frames
    // in total, nearly five times the capacity.
    for (int round = 0; round < 7; ++round)
    {
        const auto left = ramp (7, next);
        // Offsetting the right channel by 1000 makes any swap or mix-up between channels visible.
        const auto right = ramp (7, next + 1000.0f);
        const float* sources[] = { left.data(), right.data() };
        ASSERT_EQ (ring.write (sources, 2, 7), 7u);
        next += 7.0f;

        std::vector<float> outLeft (7), outRight (7);
        float* destinations[] = { outLeft.data(), outRight.data() };
        ASSERT_EQ (ring.read (destinations, 7), 7u);
        // expected carries over between rounds, so continuity across wrap points is checked, not
        // just within one round.
        for (std::size_t i = 0; i < 7; ++i, expected += 1.0f)
        {
            ASSERT_EQ (outLeft[i], expected);
            ASSERT_EQ (outRight[i], expected + 1000.0f);
        }
    }
}

TEST (RingBuffer, ChannelsWithoutASourceAreWrittenAsSilence)
{
    RingBuffer<float> ring (3, 4);
    const std::vector<float> one (4, 1.0f);
    const float* sources[] = { one.data() };
    // Only one source is given for a three-channel ring. Channels 1 and 2 must come out as zeros,
    // overwriting the 9.0 fill below.
    ASSERT_EQ (ring.write (sources, 1, 4), 4u);

    std::vector<std::vector<float>> out (3, std::vector<float> (4, 9.0f));
    float* destinations[] = { out[0].data(), out[1].data(), out[2].data() };
    ring.read (destinations, 4);
    EXPECT_EQ (out[0], one);
    EXPECT_EQ (out[1], std::vector<float> (4, 0.0f));
    EXPECT_EQ (out[2], std::vector<float> (4, 0.0f));
}

TEST (RingBuffer, MixingAddsOnlyWhatIsThereAtTheStartAndOnlyToOutputsThatExist)
{
    RingBuffer<float> ring (2, 16);
    const std::vector<float> left (3, 0.5f), right (3, 0.25f);
    const float* sources[] = { left.data(), right.data() };
    ring.write (sources, 2, 3);

    std::vector<float> out (5, 1.0f);
    float* outputs[] = { out.data() };
    // Five frames are asked for but three are queued, so three are mixed. Output 0 gets 1.0 + 0.5
    // × 2.0 = 2.0. The right channel has no output and is skipped, the last two samples keep 1.0,
    // and the three frames are consumed.
    EXPECT_EQ (ring.mixClientAudio (outputs, 1, 5, 2.0f), 3u);
    EXPECT_EQ (out, (std::vector<float> { 2.0f, 2.0f, 2.0f, 1.0f, 1.0f }));
    EXPECT_EQ (ring.framesAvailable(), 0u);
    // A null output array or a request for zero frames mixes nothing and returns 0.
    EXPECT_EQ (ring.mixClientAudio (nullptr, 1, 5, 1.0f), 0u);
    EXPECT_EQ (ring.mixClientAudio (outputs, 1, 0, 1.0f), 0u);
}

TEST (RingBuffer, ThePoolReplacesOnlyRingsNobodyElseHolds)
{
    revura::RingBufferPool<float> pool;
    // Both rings are still held by the test, so each acquire adds a separate pool entry.
    auto first = revura::acquireRingBuffer (pool, 2, 8);
    auto second = revura::acquireRingBuffer (pool, 2, 8);
    EXPECT_EQ (pool.size(), 2u);
    EXPECT_NE (first, second);

    // Once the test lets go of the first ring, only the pool holds it. The next acquire reuses
    // that slot with the new shape (1 channel, 4 frames) instead of growing the pool.
    first.reset();
    const auto third = revura::acquireRingBuffer (pool, 1, 4);
    EXPECT_EQ (pool.size(), 2u);
    EXPECT_EQ (pool[0], third);
    EXPECT_EQ (third->getNumChannels(), 1u);
    EXPECT_EQ (third->getCapacity(), 4u);
}
