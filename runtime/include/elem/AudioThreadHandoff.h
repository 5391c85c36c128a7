#pragma once

#include "elem/SingleWriterSingleReaderQueue.h"

#include <algorithm>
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

    Access is `T const` for objects that any thread may read (the default). Objects that the
    message thread prepares and the audio thread alone works on afterwards (a delay line, a
    convolution's state) are handed over as `AudioThreadHandoff<T, T>`: the message thread
    never touches them after publishing.
*/
template <typename T, typename Access = T const>
class AudioThreadHandoff
{
public:
    AudioThreadHandoff() : pending(16) {}

    /** Message thread. Returns false when the audio thread has not taken earlier objects yet. */
    bool publish(std::shared_ptr<Access> next)
    {
        releaseUnused();
        retained.push_back(next);
        if (pending.push(std::move(next)))
            return true;
        retained.pop_back();
        return false;
    }

    /** Message thread: the newest object published, or null before the first. */
    Access* latest() const noexcept { return retained.empty() ? nullptr : retained.back().get(); }

    /** Audio thread: the newest published object, or null before the first. */
    Access* current() noexcept
    {
        std::shared_ptr<Access> next;
        while (pending.pop(next))
            active = std::move(next);
        return active.get();
    }

    /** Audio thread: current() as the shared pointer itself. The audio thread may keep a copy
        beyond the block and drop it later: the message thread holds every published object
        until its own reference is the last, so the audio thread never releases the last one. */
    std::shared_ptr<Access> const& currentShared() noexcept
    {
        current();
        return active;
    }

private:
    void releaseUnused()
    {
        // Erasing drops the last reference, whose acquire-release count update orders the
        // audio thread's last use before the object is destroyed.
        retained.erase(std::remove_if(retained.begin(), retained.end(), [](auto const& p) { return p.use_count() == 1; }),
                       retained.end());
    }

    SingleWriterSingleReaderQueue<std::shared_ptr<Access>> pending;
    std::shared_ptr<Access> active;             // audio thread
    std::vector<std::shared_ptr<Access>> retained; // message thread
};

} // namespace elem
