#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace elem
{

/**
    The named feedback taps of one runtime: a "tapOut" node writes each block under its name and
    the "tapIn" nodes of that name read it during the following block, so a tap always delays by
    exactly one block whatever the two nodes' order in the render sequence. A block in which no
    tapOut writes (its root fading out or not rendered) leaves the last written block to be read
    again, as a one-block buffer would.

    Each name owns a slot with two block buffers: the block numbered b is written to buffer b % 2,
    while readers during block b read the newest block written before it, from either buffer.

    Threads: acquire and release run on the message thread (nodes call them while their `name`
    is set and when they are destroyed) and are the only calls that allocate. write and read run
    on the audio thread, on slots a node acquired before publishing the slot index to its audio
    side; a slot is handed to another name only once no node uses it.
*/
class TapTable
{
public:
    static constexpr std::size_t maxNames = 64;

    /** Message thread: the slot of that name (made on first use), or -1 when every slot is taken. */
    int acquire(std::string const& name, std::size_t blockSize)
    {
        int freeSlot = -1;
        for (std::size_t s = 0; s < maxNames; ++s)
        {
            auto& slot = slots[s];
            if (slot.users > 0 && slot.name == name)
            {
                ++slot.users;
                return static_cast<int>(s);
            }
            if (slot.users == 0 && freeSlot < 0)
                freeSlot = static_cast<int>(s);
        }
        if (freeSlot < 0)
            return -1;

        auto& slot = slots[static_cast<std::size_t>(freeSlot)];
        slot.name = name;
        slot.users = 1;
        if (slot.capacity < blockSize)
        {
            for (auto& buffer : slot.buffers)
                buffer = std::make_unique<float[]>(blockSize);
            slot.capacity = blockSize;
        }
        for (auto& block : slot.blockWritten)
            block.store(neverWritten, std::memory_order_relaxed);
        return freeSlot;
    }

    /** Message thread: a node stops using the slot (a negative index is ignored). */
    void release(int slot)
    {
        if (slot >= 0 && static_cast<std::size_t>(slot) < maxNames && slots[static_cast<std::size_t>(slot)].users > 0)
            --slots[static_cast<std::size_t>(slot)].users;
    }

    /** Audio thread: stores block number `block` over the start of the tap's block (frames
        beyond the slot's capacity are dropped; after a shorter block the rest keeps the frames
        written before). */
    void write(int slot, std::uint64_t block, float const* data, std::size_t numSamples) noexcept
    {
        auto& s = slots[static_cast<std::size_t>(slot)];
        auto const parity = block % 2;
        auto* target = s.buffers[parity].get();
        auto* other = s.buffers[1 - parity].get();
        auto const targetBlock = s.blockWritten[parity].load(std::memory_order_relaxed);
        auto const otherBlock = s.blockWritten[1 - parity].load(std::memory_order_relaxed);
        auto const n = numSamples < s.capacity ? numSamples : s.capacity;

        if (targetBlock != neverWritten && targetBlock < block && (otherBlock == neverWritten || otherBlock < targetBlock))
        {
            // The buffer about to be overwritten holds the newest block: readers during this
            // block still need it.
            std::copy(target, target + s.capacity, other);
            s.blockWritten[1 - parity].store(targetBlock, std::memory_order_relaxed);
        }
        else if (targetBlock != block)
        {
            if (otherBlock != neverWritten)
                std::copy(other + n, other + s.capacity, target + n);
            else
                std::fill(target + n, target + s.capacity, 0.0f);
        }
        std::copy(data, data + n, target);
        s.blockWritten[parity].store(block, std::memory_order_relaxed);
    }

    /** Audio thread, during block number `block`: the start of the newest block written before
        it, silence when none was. */
    void read(int slot, std::uint64_t block, float* out, std::size_t numSamples) const noexcept
    {
        auto const& s = slots[static_cast<std::size_t>(slot)];
        float const* newest = nullptr;
        std::uint64_t newestBlock = 0;
        for (std::size_t b = 0; b < 2; ++b)
            if (auto const written = s.blockWritten[b].load(std::memory_order_relaxed);
                written != neverWritten && written < block && (newest == nullptr || written > newestBlock))
            {
                newest = s.buffers[b].get();
                newestBlock = written;
            }
        auto const available = newest != nullptr ? std::min(s.capacity, numSamples) : 0;
        for (std::size_t i = 0; i < available; ++i)
            out[i] = newest[i];
        for (std::size_t i = available; i < numSamples; ++i)
            out[i] = 0.0f;
    }

private:
    static constexpr std::uint64_t neverWritten = ~std::uint64_t {0};

    struct Slot
    {
        std::string name;       // message thread
        int users = 0;          // message thread
        std::size_t capacity = 0;
        std::array<std::unique_ptr<float[]>, 2> buffers;
        // Atomic only because a slot handed to a new name is cleared on the message thread
        // while a renamed node's last block may still touch it.
        std::array<std::atomic<std::uint64_t>, 2> blockWritten {neverWritten, neverWritten};
    };

    std::array<Slot, maxNames> slots;
};

} // namespace elem
