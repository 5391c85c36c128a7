#pragma once

#include "elem/SingleWriterSingleReaderQueue.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace elem
{

/**
    Hands immutable shared objects (sample buffers, for instance) from the message thread to the
    audio thread without the audio thread ever dropping the last reference.

    The message thread publishes; it keeps every object it published until only its own copy is
    left, and releases those on later publishes (or at destruction). The audio thread calls
    current() once per block and uses the raw pointer for that block.
*/
template <typename T>
class AudioThreadHandoff
{
public:
    AudioThreadHandoff() : pending(16) {}

    /** Message thread. Returns false when the audio thread has not taken earlier objects yet. */
    bool publish(std::shared_ptr<T const> next)
    {
        releaseUnused();
        retained.push_back(next);
        if (pending.push(std::move(next)))
            return true;
        retained.pop_back();
        return false;
    }

    /** Audio thread: the newest published object, or null before the first. */
    T const* current() noexcept
    {
        std::shared_ptr<T const> next;
        while (pending.pop(next))
            active = std::move(next);
        return active.get();
    }

private:
    void releaseUnused()
    {
        std::atomic_thread_fence(std::memory_order_acquire);
        retained.erase(std::remove_if(retained.begin(), retained.end(), [](auto const& p) { return p.use_count() == 1; }),
                       retained.end());
    }

    SingleWriterSingleReaderQueue<std::shared_ptr<T const>> pending;
    std::shared_ptr<T const> active;             // audio thread
    std::vector<std::shared_ptr<T const>> retained; // message thread
};

} // namespace elem
