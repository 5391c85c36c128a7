#pragma once

#include "elem/SingleWriterSingleReaderQueue.h"
#include "elem/Value.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace revura
{

/** Status events of the audio-streaming threads on their way to the page: a ring of 64 entries
    that the engine's pump empties every 16 ms. A push onto a full ring drops the event.

    Threads: push from any number of threads at once (they take turns on a spin flag, so the
    ring keeps a single writer at a time); drain from the message thread only, without the flag.
*/
class IPCStatusBroadcaster
{
public:
    static constexpr std::size_t capacity = 64;

    using Handler = std::function<void (const std::string& type, const elem::js::Value& payload)>;

    /** False when the ring was full and the event was dropped. */
    bool push (std::string type, elem::js::Value payload);

    /** Hands every queued event to the handler, oldest first. */
    void drain (const Handler& handler);

private:
    struct Entry
    {
        std::string type;
        elem::js::Value payload;
    };

    elem::SingleWriterSingleReaderQueue<Entry> ring { capacity };
    std::atomic<std::int32_t> busy { 0 };
};

} // namespace revura
