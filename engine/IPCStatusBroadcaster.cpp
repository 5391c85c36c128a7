/*
 * Lets many threads feed a single-writer ring by taking turns on an atomic flag; the message
 * thread drains it without the flag.
 */
#include "IPCStatusBroadcaster.h"

#include <thread>

namespace revura
{

bool IPCStatusBroadcaster::push (std::string type, elem::js::Value payload)
{
    // The acquire exchange pairs with the release store below, so each push sees the previous
    // holder's entry in the ring.
    while (busy.exchange (1, std::memory_order_acquire) != 0)
        std::this_thread::yield();

    const auto queued = ring.push (Entry { std::move (type), std::move (payload) });
    busy.store (0, std::memory_order_release);
    return queued;
}

void IPCStatusBroadcaster::drain (const Handler& handler)
{
    Entry entry;
    while (ring.pop (entry))
        handler (entry.type, entry.payload);
}

} // namespace revura
