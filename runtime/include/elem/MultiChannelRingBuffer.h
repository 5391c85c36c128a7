#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace elem
{

/**
    A lock-free ring of float frames over several channels, between one writer and one reader.

    The capacity is rounded up to a power of two. The writer thread calls write(); frames that
    do not fit are dropped (the reader is behind). The reader thread calls read(), which takes
    exactly numSamples frames or nothing. Allocates only at construction.
*/
template <typename FloatType>
class MultiChannelRingBuffer
{
public:
    MultiChannelRingBuffer(std::size_t numChannelsToHold, std::size_t minimumCapacity)
        : numChannels(numChannelsToHold), capacity(roundUpToPowerOfTwo(minimumCapacity)),
          samples(numChannelsToHold * capacity, FloatType(0))
    {
    }

    MultiChannelRingBuffer(MultiChannelRingBuffer const&) = delete;
    MultiChannelRingBuffer& operator=(MultiChannelRingBuffer const&) = delete;

    std::size_t getNumChannels() const noexcept { return numChannels; }
    std::size_t getCapacity() const noexcept { return capacity; }

    /** Frames ready to read. */
    std::size_t size() const noexcept
    {
        return writePos.load(std::memory_order_acquire) - readPos.load(std::memory_order_acquire);
    }

    /** Writer thread: appends up to numSamples frames of every channel, from frame `from` of the
        data on (missing channels write 0). */
    void write(FloatType const* const* data, std::size_t numDataChannels, std::size_t numSamples, std::size_t from = 0) noexcept
    {
        auto const w = writePos.load(std::memory_order_relaxed);
        auto const r = readPos.load(std::memory_order_acquire);
        auto const room = capacity - (w - r);
        auto const n = numSamples < room ? numSamples : room;
        for (std::size_t c = 0; c < numChannels; ++c)
        {
            FloatType* channel = samples.data() + c * capacity;
            for (std::size_t i = 0; i < n; ++i)
                channel[(w + i) & (capacity - 1)] = c < numDataChannels ? data[c][from + i] : FloatType(0);
        }
        writePos.store(w + n, std::memory_order_release);
    }

    /** Reader thread: copies numSamples frames into destination and consumes them, or returns false. */
    bool read(FloatType* const* destination, std::size_t numDestinationChannels, std::size_t numSamples) noexcept
    {
        auto const r = readPos.load(std::memory_order_relaxed);
        auto const w = writePos.load(std::memory_order_acquire);
        if (w - r < numSamples)
            return false;
        for (std::size_t c = 0; c < numChannels && c < numDestinationChannels; ++c)
        {
            FloatType const* channel = samples.data() + c * capacity;
            for (std::size_t i = 0; i < numSamples; ++i)
                destination[c][i] = channel[(r + i) & (capacity - 1)];
        }
        readPos.store(r + numSamples, std::memory_order_release);
        return true;
    }

private:
    static std::size_t roundUpToPowerOfTwo(std::size_t n) noexcept
    {
        std::size_t p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    std::size_t numChannels;
    std::size_t capacity;
    std::vector<FloatType> samples;
    std::atomic<std::size_t> writePos {0};
    std::atomic<std::size_t> readPos {0};
};

} // namespace elem
