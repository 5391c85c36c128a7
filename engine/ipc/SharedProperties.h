#pragma once

#include "elem/SingleWriterSingleReaderQueue.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace revura
{

/** Hands the newest JSON value from the message thread to one streaming thread without locks:
    a transmitter's advertised properties, or a receiver's beacon filter.

    Threads: publish on the message thread; latest and accepts on the one reading thread.
*/
class SharedProperties
{
public:
    static constexpr std::size_t queueCapacity = 32;

    using Pointer = std::shared_ptr<const nlohmann::json>;

    /** Queues the value; dropped when the reader has let the queue fill up. */
    void publish (nlohmann::json value);

    /** The newest value published, an empty object until the first. Compare the pointer with
        the one seen before to notice a change. */
    Pointer latest();

    /** Whether a transmitter advertising `properties` passes the latest filter: every member
        of its "require" object must be present with an equal value, no member of its "prohibit"
        object may be. A filter that is not an object, or empty, takes everyone; a "require" or
        "prohibit" member that is not an object takes no part. */
    bool accepts (const nlohmann::json& properties);

private:
    elem::SingleWriterSingleReaderQueue<Pointer> queue { queueCapacity };
    Pointer current = std::make_shared<const nlohmann::json> (nlohmann::json::object());
};

} // namespace revura
