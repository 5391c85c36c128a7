// The capture ring between the audio thread and the message thread: a reader that falls behind
// loses the oldest frames, never a frame out of order or a torn one, also while the writer runs
// on another thread at the same time.
#include "engine/nodes/CaptureRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace revura::test
{
namespace
{
/** Writes frames numbered from `next` on: channel c holds number x (c + 1). */
void writeNumbered (CaptureRing& ring, std::size_t& next, std::size_t frames)
{
    std::vector<float> left (frames), right (frames);
    for (std::size_t i = 0; i < frames; ++i, ++next)
    {
        left[i] = static_cast<float> (next);
        right[i] = static_cast<float> (2 * next);
    }
    const float* channels[] = { left.data(), right.data() };
    ring.write (channels, 2, frames);
}

TEST (CaptureRing, a_reader_that_keeps_up_gets_every_frame_in_order)
{
    CaptureRing ring (2, 1000, 64);
    EXPECT_EQ (ring.getCapacity(), 1024u);
    std::size_t next = 1;
    std::vector<float> left (300), right (300);
    float* out[] = { left.data(), right.data() };
    writeNumbered (ring, next, 64);
    writeNumbered (ring, next, 64);
    EXPECT_EQ (ring.size(), 128u);
    ASSERT_EQ (ring.read (out, 300), 128u);
    for (std::size_t i = 0; i < 128; ++i)
    {
        EXPECT_EQ (left[i], static_cast<float> (i + 1));
        EXPECT_EQ (right[i], static_cast<float> (2 * (i + 1)));
    }
    EXPECT_EQ (ring.read (out, 300), 0u);
    EXPECT_EQ (ring.lostFrames(), 0u);
}

TEST (CaptureRing, a_reader_that_falls_behind_loses_the_oldest_frames_and_keeps_the_newest)
{
    CaptureRing ring (2, 1024, 64);
    std::size_t next = 1;
    for (int block = 0; block < 50; ++block) // 3,200 frames into 1,024
        writeNumbered (ring, next, 64);

    std::vector<float> left (4096), right (4096);
    float* out[] = { left.data(), right.data() };
    const auto frames = ring.read (out, 4096);
    // Everything but the oldest 64 held (a write in progress may be overwriting those).
    ASSERT_EQ (frames, 1024u - 64u);
    EXPECT_EQ (left[frames - 1], 3200.0f);
    for (std::size_t i = 1; i < frames; ++i)
        ASSERT_EQ (left[i], left[i - 1] + 1.0f) << i;
    EXPECT_EQ (ring.lostFrames(), 3200u - frames);
}

TEST (CaptureRing, a_writer_on_another_thread_never_hands_the_reader_a_torn_or_misordered_frame)
{
    CaptureRing ring (2, 4096, 256);
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        std::size_t next = 1;
        for (int block = 0; block < 20000; ++block)
            writeNumbered (ring, next, 1 + static_cast<std::size_t> (block % 256));
        done.store (true);
    });

    std::vector<float> left (1000), right (1000);
    float* out[] = { left.data(), right.data() };
    float last = 0.0f;
    std::size_t received = 0;
    for (int round = 0; ! done.load() || ring.size() > 0; ++round)
    {
        // Reads of every size, and now and then a long pause in which the writer laps the ring.
        for (int spin = 0; spin < (round % 50 == 0 ? 200000 : 100); ++spin)
            std::atomic_signal_fence (std::memory_order_seq_cst); // kept by the compiler
        const auto frames = ring.read (out, 1 + static_cast<std::size_t> (round % 1000));
        for (std::size_t i = 0; i < frames; ++i)
        {
            ASSERT_GT (left[i], last);
            ASSERT_EQ (right[i], 2.0f * left[i]);
            last = left[i];
        }
        received += frames;
    }
    writer.join();
    EXPECT_EQ (received + ring.lostFrames(), static_cast<std::size_t> (last));
}

} // namespace
} // namespace revura::test
