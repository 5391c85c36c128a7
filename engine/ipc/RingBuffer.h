#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace revura
{

/** Planar multi-channel audio between one writer thread and one reader thread.

    Holds up to the capacity given at construction; a write that does not fit keeps what fits
    and drops the end of its block, never the ring's content. Storage is allocated once, at
    construction; write, read and mixClientAudio copy with memory moves and never allocate or
    lock, so the audio thread may be either side.

    Threads: write on the writer thread only; read, mixClientAudio and the frame counts on the
    reader thread (the writer may call framesFree). Each side stores only its own index, with
    release semantics after copying, and reads the other's with acquire semantics.
*/
template <typename FloatType>
class RingBuffer
{
public:
    RingBuffer (std::size_t numChannels, std::size_t capacity)
        : size (capacity + 1), channels (numChannels), stride (capacity + 1), data (numChannels * (capacity + 1), FloatType (0))
    {
    }

    RingBuffer (const RingBuffer&) = delete;
    RingBuffer& operator= (const RingBuffer&) = delete;

    std::size_t getNumChannels() const noexcept { return channels; }
    std::size_t getCapacity() const noexcept { return size - 1; }

    /** Writes up to numFrames frames from one source per ring channel; channels past
        numSources (a graph that gives fewer inputs) are written as silence. Returns the frames
        written: fewer when the ring is nearly full, 0 without a source or frames. */
    std::size_t write (const FloatType* const* sources, std::size_t numSources, std::size_t numFrames) noexcept
    {
        if (sources == nullptr || numFrames == 0)
            return 0;

        const auto r = readIndex.load (std::memory_order_acquire);
        const auto w = writeIndex.load (std::memory_order_relaxed);
        const auto n = std::min (numFrames, (r + size - w - 1) % size);
        if (n == 0)
            return 0;

        const auto first = std::min (n, size - w);
        const auto second = n - first;
        for (std::size_t c = 0; c < channels; ++c)
        {
            auto* channel = data.data() + c * stride;
            if (c < numSources && sources[c] != nullptr)
            {
                std::memmove (channel + w, sources[c], first * sizeof (FloatType));
                std::memmove (channel, sources[c] + first, second * sizeof (FloatType));
            }
            else
            {
                std::fill_n (channel + w, first, FloatType (0));
                std::fill_n (channel, second, FloatType (0));
            }
        }

        writeIndex.store ((w + n) % size, std::memory_order_release);
        return n;
    }

    /** Copies up to numFrames frames into one destination per ring channel and consumes them;
        returns the frames copied. */
    std::size_t read (FloatType* const* destinations, std::size_t numFrames) noexcept
    {
        return consume (numFrames, [destinations] (std::size_t c, std::size_t at, const FloatType* from, std::size_t n) {
            std::memmove (destinations[c] + at, from, n * sizeof (FloatType));
        });
    }

    /** Adds gain x sample of up to numFrames frames to the first numOutputs outputs (at most
        one per ring channel), from their first frame on, and consumes the frames; returns
        them. Outputs past the available frames stay untouched. */
    std::size_t mixClientAudio (FloatType* const* outputs, std::size_t numOutputs, std::size_t numFrames, FloatType gain) noexcept
    {
        if (outputs == nullptr || numFrames == 0)
            return 0;

        return consume (numFrames, [outputs, numOutputs, gain] (std::size_t c, std::size_t at, const FloatType* from, std::size_t n) {
            if (c >= numOutputs || outputs[c] == nullptr)
                return;
            auto* out = outputs[c] + at;
            for (std::size_t i = 0; i < n; ++i)
                out[i] += gain * from[i];
        });
    }

    /** Frames waiting to be read. */
    std::size_t framesAvailable() const noexcept
    {
        const auto w = writeIndex.load (std::memory_order_acquire);
        const auto r = readIndex.load (std::memory_order_relaxed);
        return (w + size - r) % size;
    }

private:
    template <typename Visit>
    std::size_t consume (std::size_t numFrames, Visit&& visit) noexcept
    {
        const auto w = writeIndex.load (std::memory_order_acquire);
        const auto r = readIndex.load (std::memory_order_relaxed);
        const auto n = std::min (numFrames, (w + size - r) % size);
        if (n == 0)
            return 0;

        const auto first = std::min (n, size - r);
        const auto second = n - first;
        for (std::size_t c = 0; c < channels; ++c)
        {
            const auto* channel = data.data() + c * stride;
            visit (c, 0, channel + r, first);
            if (second > 0)
                visit (c, first, channel, second);
        }

        readIndex.store ((r + n) % size, std::memory_order_release);
        return n;
    }

    const std::size_t size;
    std::atomic<std::size_t> readIndex { 0 };
    std::atomic<std::size_t> writeIndex { 0 };
    const std::size_t channels;
    const std::size_t stride;
    std::vector<FloatType> data;
};

/** The ring buffers a transmit node hands out, kept until nothing else holds them so that the
    audio thread never drops the last reference. */
template <typename FloatType>
using RingBufferPool = std::vector<std::shared_ptr<RingBuffer<FloatType>>>;

/** A fresh ring, stored in place of the first pool entry that only the pool still holds (the
    old ring is released here) or appended. Message thread only. */
template <typename FloatType>
std::shared_ptr<RingBuffer<FloatType>> acquireRingBuffer (RingBufferPool<FloatType>& pool, std::size_t channels, std::size_t capacity)
{
    auto ring = std::make_shared<RingBuffer<FloatType>> (channels, capacity);
    for (auto& entry : pool)
        if (entry.use_count() == 1)
        {
            entry = ring; // the count's acquire-release drop orders the last user's writes first
            return ring;
        }

    pool.push_back (ring);
    return ring;
}

} // namespace revura
