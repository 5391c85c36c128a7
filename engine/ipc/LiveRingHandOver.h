#pragma once

#include "RingBuffer.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace revura
{

/** Tells a transmit node's audio thread which ring the live transmit thread reads, however many
    restarts happen between two blocks: the newest ring offered always wins, nothing is queued
    that could fill up.

    The audio thread announces the ring it is about to write before it writes (and checks that
    it is still the live one); the message thread keeps a reference to the live ring and to the
    announced one, so neither can be freed while the audio thread may use it, and the audio
    thread never holds or drops a reference itself.

    Threads: offer and releaseUnused on the message thread; ringToWrite on the audio thread.
*/
template <typename FloatType>
class LiveRingHandOver
{
public:
    using Ring = RingBuffer<FloatType>;

    /** Makes `ring` the one the audio thread writes from its next block on. */
    void offer (std::shared_ptr<Ring> ring)
    {
        live.store (ring.get());
        held.push_back (std::move (ring));
        releaseUnused();
    }

    /** Drops the references to rings the audio thread can no longer reach, so the ring pool
        may reuse them. */
    void releaseUnused()
    {
        const auto* liveRing = live.load();
        const auto* announced = inUse.load();
        held.erase (std::remove_if (held.begin(), held.end(), [&] (const auto& ring) { return ring.get() != liveRing && ring.get() != announced; }),
                    held.end());
    }

    /** The live ring, announced as in use until the next call; null before the first offer. */
    Ring* ringToWrite() noexcept
    {
        auto* ring = live.load();
        for (;;)
        {
            inUse.store (ring);
            auto* again = live.load();
            if (again == ring)
                return ring;
            ring = again;
        }
    }

private:
    // Sequentially consistent on purpose: the message thread's check of `inUse` after its
    // store to `live` must see an announcement that the audio thread made before reading
    // `live` again.
    std::atomic<Ring*> live { nullptr };
    std::atomic<Ring*> inUse { nullptr };
    std::vector<std::shared_ptr<Ring>> held; // message thread
};

} // namespace revura
