#include "engine/ipc/LiveRingHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using revura::LiveRingHandOver;
using revura::RingBuffer;
using revura::RingBufferPool;

TEST (LiveRingHandOver, TheAudioSideAlwaysEndsOnTheRingOfferedLast)
{
    RingBufferPool<float> pool;
    LiveRingHandOver<float> handOver;
    EXPECT_EQ (handOver.ringToWrite(), nullptr);

    std::shared_ptr<RingBuffer<float>> last;
    for (int restart = 0; restart < 100; ++restart)
    {
        handOver.releaseUnused();
        last = revura::acquireRingBuffer (pool, 1, 16);
        handOver.offer (last);
    }
    EXPECT_EQ (handOver.ringToWrite(), last.get());
    // Only the live ring, the one last written and the one the test holds stay out of reuse.
    handOver.releaseUnused();
    EXPECT_LE (pool.size(), 3u);
}

// Run under AddressSanitizer or ThreadSanitizer, this shows that a ring is never reused (freed)
// while the audio side may still write it.
TEST (LiveRingHandOver, RingsTheAudioSideMayStillWriteAreNeverReused)
{
    RingBufferPool<float> pool;
    LiveRingHandOver<float> handOver;
    handOver.offer (revura::acquireRingBuffer (pool, 2, 64));

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        float left[32] {}, right[32] {};
        const float* inputs[] = { left, right };
        while (! stop.load())
            if (auto* ring = handOver.ringToWrite())
                ring->write (inputs, 2, 32);
    });

    for (int restart = 0; restart < 5000; ++restart)
    {
        handOver.releaseUnused();
        auto ring = revura::acquireRingBuffer (pool, 2, 64);
        handOver.offer (std::move (ring));
    }
    stop.store (true);
    audio.join();
    EXPECT_NE (handOver.ringToWrite(), nullptr);
}
