#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace elem
{

/**
    A bounded lock-free queue between exactly one writer thread and one reader thread.

    A queue made for N elements holds N; push to a full queue fails and leaves the queue as it
    was. Storage is allocated once, at construction; push and pop never allocate unless moving
    a T does. Elements are moved out on pop, so a slot never keeps a reference alive.
*/
template <typename T>
class SingleWriterSingleReaderQueue
{
public:
    explicit SingleWriterSingleReaderQueue(std::size_t capacityToHold) : slots(capacityToHold) {}

    SingleWriterSingleReaderQueue(SingleWriterSingleReaderQueue const&) = delete;
    SingleWriterSingleReaderQueue& operator=(SingleWriterSingleReaderQueue const&) = delete;

    /** Writer thread. */
    bool push(T&& value)
    {
        auto const w = writeCount.load(std::memory_order_relaxed);
        auto const r = readCount.load(std::memory_order_acquire);
        if (slots.empty() || w - r >= slots.size())
            return false;
        slots[w % slots.size()] = std::move(value);
        writeCount.store(w + 1, std::memory_order_release);
        return true;
    }

    bool push(T const& value)
    {
        T copy(value);
        return push(std::move(copy));
    }

    /** Reader thread. */
    bool pop(T& destination)
    {
        auto const r = readCount.load(std::memory_order_relaxed);
        auto const w = writeCount.load(std::memory_order_acquire);
        if (r == w)
            return false;
        destination = std::move(slots[r % slots.size()]);
        slots[r % slots.size()] = T {};
        readCount.store(r + 1, std::memory_order_release);
        return true;
    }

    /** Either thread; exact for the calling side, a snapshot for the other. */
    std::size_t size() const noexcept
    {
        return writeCount.load(std::memory_order_acquire) - readCount.load(std::memory_order_acquire);
    }

    std::size_t capacity() const noexcept { return slots.size(); }

private:
    std::vector<T> slots;
    std::atomic<std::size_t> writeCount {0};
    std::atomic<std::size_t> readCount {0};
};

} // namespace elem
