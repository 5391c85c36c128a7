#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace revura
{

/**
    The capture node's ring of float frames over several channels, from the audio thread to the
    message thread. When the reader falls behind (a stalled message thread), a write overwrites
    the oldest frames, so the ring always holds the newest ones.

    Only the writer moves the write position and only the reader the read position. The reader
    keeps clear of the oldest `maximumWrite` frames held (a write in progress, not yet published,
    may be overwriting them), copies what it needs, then checks how far the writer has got
    meanwhile and drops what may have been overwritten during the copy. Samples are relaxed
    atomics, so the overlap of a write and a read of one slot is defined (and costs nothing on
    common hardware).

    Threads: write on the audio thread (never allocates, never waits); read and size on the
    message thread. Allocates only at construction.
*/
class CaptureRing
{
public:
    /** capacity is rounded up to a power of two, and at least twice maximumWrite, the most
        frames one write call may bring. */
    CaptureRing (std::size_t numChannels, std::size_t minimumCapacity, std::size_t maximumWrite)
        : channels (numChannels), capacity (roundUpToPowerOfTwo (std::max (minimumCapacity, 2 * maximumWrite))),
          guard (maximumWrite), samples (numChannels * capacity)
    {
    }

    std::size_t getNumChannels() const noexcept { return channels; }
    std::size_t getCapacity() const noexcept { return capacity; }

    /** Audio thread: appends n frames (at most maximumWrite) of every channel (missing
        channels write 0); when they do not fit, the oldest frames make room. */
    void write (const float* const* data, std::size_t dataChannels, std::size_t n) noexcept
    {
        const auto w = writePos.load (std::memory_order_relaxed);
        const auto skip = n > capacity ? n - capacity : 0;
        for (std::size_t c = 0; c < channels; ++c)
        {
            auto* channel = samples.data() + c * capacity;
            for (std::size_t i = skip; i < n; ++i)
                channel[(w + i) & (capacity - 1)].store (c < dataChannels ? data[c][i] : 0.0f, std::memory_order_relaxed);
        }
        writePos.store (w + n, std::memory_order_release);
    }

    /** Message thread: copies up to maxFrames of the oldest frames still held into destination
        (numChannels pointers) and consumes them; returns how many. Frames the writer has
        overwritten since the last read are skipped (and counted in lostFrames). */
    std::size_t read (float* const* destination, std::size_t maxFrames) noexcept
    {
        auto w = writePos.load (std::memory_order_acquire);
        auto start = std::max (readPos, oldestHeld (w));
        const auto count = std::min (w - start, maxFrames);
        for (std::size_t c = 0; c < channels; ++c)
        {
            const auto* channel = samples.data() + c * capacity;
            for (std::size_t i = 0; i < count; ++i)
                destination[c][i] = channel[(start + i) & (capacity - 1)].load (std::memory_order_relaxed);
        }
        // Frames the writer may have reached during the copy are not trusted. The position is
        // read again by a release read-modify-write that leaves it as it is: the copy's loads
        // cannot move past it, so it counts every frame the writer began before they ended.
        w = writePos.fetch_add (0, std::memory_order_release);
        const auto overwritten = std::min (count, oldestHeld (w) > start ? oldestHeld (w) - start : 0);
        lost += (start - readPos) + overwritten;
        for (std::size_t c = 0; c < channels && overwritten > 0; ++c)
            std::copy (destination[c] + overwritten, destination[c] + count, destination[c]);
        readPos = start + count;
        return count - overwritten;
    }

    /** Message thread: frames waiting to be read (at most the capacity). */
    std::size_t size() const noexcept
    {
        const auto w = writePos.load (std::memory_order_acquire);
        return w - std::max (readPos, oldestHeld (w));
    }

    /** Message thread: frames overwritten before they were read, so far. */
    std::size_t lostFrames() const noexcept { return lost; }

private:
    /** The oldest frame that no write, finished or in progress, can have overwritten yet. */
    std::size_t oldestHeld (std::size_t w) const noexcept { return w + guard > capacity ? w + guard - capacity : 0; }

    static std::size_t roundUpToPowerOfTwo (std::size_t n) noexcept
    {
        std::size_t p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    const std::size_t channels;
    const std::size_t capacity;
    const std::size_t guard;
    std::vector<std::atomic<float>> samples;
    std::atomic<std::size_t> writePos { 0 };
    std::size_t readPos = 0; // message thread
    std::size_t lost = 0;    // message thread
};

} // namespace revura
