#pragma once

#include "elem/BlockEvent.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

namespace elem
{

/**
    An ordered list of BlockEvents that needs no allocation for up to 128 records.

    Beyond that it moves to heap storage whose capacity is a multiple of 16 records; clear()
    returns it to the inline storage (and frees), clearKeepingCapacity() keeps it. Used on the
    audio thread (each node's output list, the chunk's input list), where lists are emptied with
    clearKeepingCapacity(): a list that overflows allocates there once, the first time a chunk
    carries more than 128 events, and is freed on the message thread with its owner.

    Not thread-safe; copying is disabled because the inline storage makes copies expensive.
*/
class BlockEventList
{
public:
    static constexpr std::size_t inlineCapacity = 128;
    static constexpr std::size_t capacityGranule = 16;

    BlockEventList() = default;
    BlockEventList(BlockEventList const&) = delete;
    BlockEventList& operator=(BlockEventList const&) = delete;
    BlockEventList(BlockEventList&& other) noexcept { *this = std::move(other); }
    BlockEventList& operator=(BlockEventList&& other) noexcept
    {
        clear();
        if (other.heap)
        {
            heap = std::move(other.heap);
            capacityInUse = other.capacityInUse;
        }
        else
            std::copy(other.inlineStorage.begin(), other.inlineStorage.begin() + static_cast<std::ptrdiff_t>(other.count),
                      inlineStorage.begin());
        count = other.count;
        other.count = 0;
        other.capacityInUse = inlineCapacity;
        return *this;
    }

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    std::size_t capacity() const noexcept { return capacityInUse; }
    bool isInline() const noexcept { return heap == nullptr; }

    BlockEvent const& operator[](std::size_t index) const noexcept { return data()[index]; }
    BlockEvent& operator[](std::size_t index) noexcept { return data()[index]; }
    BlockEvent const* begin() const noexcept { return data(); }
    BlockEvent const* end() const noexcept { return data() + count; }

    void push_back(BlockEvent const& event)
    {
        if (count == capacityInUse)
            reserve(count + count / 2 + 1);
        data()[count++] = event;
    }

    /** Appends every record of another list, in its order. */
    void append(BlockEventList const& other)
    {
        if (other.count == 0)
            return;
        reserve(count + other.count);
        std::copy(other.begin(), other.end(), data() + count);
        count += other.count;
    }

    /** Stable insertion sort by time: cheap for the nearly ordered lists routing produces. */
    void sortByTime() noexcept
    {
        auto* events = data();
        for (std::size_t i = 1; i < count; ++i)
        {
            auto const moving = events[i];
            std::size_t j = i;
            while (j > 0 && events[j - 1].time > moving.time)
            {
                events[j] = events[j - 1];
                --j;
            }
            events[j] = moving;
        }
    }

    void clear() noexcept
    {
        count = 0;
        heap.reset();
        capacityInUse = inlineCapacity;
    }

    /** Empties the list but keeps its storage: for a list reserved up front on another thread
        and refilled on the audio thread, where clear() would free the heap storage. */
    void clearKeepingCapacity() noexcept { count = 0; }

    void reserve(std::size_t wanted)
    {
        if (wanted <= capacityInUse)
            return;
        auto const rounded = (wanted + capacityGranule - 1) / capacityGranule * capacityGranule;
        auto grown = std::make_unique<BlockEvent[]>(rounded);
        std::copy(data(), data() + count, grown.get());
        heap = std::move(grown);
        capacityInUse = rounded;
    }

private:
    BlockEvent* data() noexcept { return heap ? heap.get() : inlineStorage.data(); }
    BlockEvent const* data() const noexcept { return heap ? heap.get() : inlineStorage.data(); }

    std::array<BlockEvent, inlineCapacity> inlineStorage {};
    std::unique_ptr<BlockEvent[]> heap;
    std::size_t count = 0;
    std::size_t capacityInUse = inlineCapacity;
};

} // namespace elem
