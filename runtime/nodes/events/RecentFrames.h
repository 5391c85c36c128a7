#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <vector>

namespace elem::nodes
{

/**
    The frames an analysis node buffers for its reports: the writer always appends, and the
    reader sees at most the newest `keep` frames not yet read (older ones count as dropped), so
    a reader that falls behind reads what a fixed-size ring that drops its oldest frames would
    hold. The storage is twice the largest `keep`, so a block written while the reader copies
    cannot reach the frames it copies.

    Threads: append on the audio thread, available and readOldest on the message thread.
*/
class RecentFrames
{
public:
    RecentFrames(std::size_t numChannelsToHold, std::size_t maxKeep)
        : numChannels(numChannelsToHold), capacity(std::bit_ceil(2 * maxKeep)), samples(numChannelsToHold * capacity, 0.0f)
    {
    }

    /** Audio thread: appends n frames of every channel (missing channels append 0). */
    void append(float const* const* data, std::size_t numDataChannels, std::size_t n) noexcept
    {
        auto const w = writePos.load(std::memory_order_relaxed);
        for (std::size_t c = 0; c < numChannels; ++c)
        {
            float* channel = samples.data() + c * capacity;
            for (std::size_t i = 0; i < n; ++i)
                channel[(w + i) & (capacity - 1)] = c < numDataChannels ? data[c][i] : 0.0f;
        }
        writePos.store(w + n, std::memory_order_release);
    }

    /** Message thread: frames not yet read, at most `keep`. */
    std::size_t available(std::size_t keep) const noexcept
    {
        return std::min(writePos.load(std::memory_order_acquire) - readPos, keep);
    }

    /** Message thread: copies the oldest n of the newest `keep` unread frames of the first
        numDestinationChannels channels and consumes them; false when fewer are available. */
    bool readOldest(float* const* destination, std::size_t numDestinationChannels, std::size_t n, std::size_t keep) noexcept
    {
        auto const w = writePos.load(std::memory_order_acquire);
        auto const start = w - std::min(w - readPos, keep);
        if (w - start < n)
            return false;
        for (std::size_t c = 0; c < numChannels && c < numDestinationChannels; ++c)
        {
            float const* channel = samples.data() + c * capacity;
            for (std::size_t i = 0; i < n; ++i)
                destination[c][i] = channel[(start + i) & (capacity - 1)];
        }
        readPos = start + n;
        return true;
    }

private:
    std::size_t numChannels;
    std::size_t capacity;
    std::vector<float> samples;
    std::atomic<std::size_t> writePos {0};
    std::size_t readPos = 0; // message thread
};

} // namespace elem::nodes
