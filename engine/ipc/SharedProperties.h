#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>

namespace revura
{

/** Hands the newest JSON value from the message thread to one streaming thread without locks:
    a transmitter's advertised properties, or a receiver's beacon filter.

    One slot holds the value not yet taken: a newer publish replaces it, so however many changes
    come between two reads, the reader always ends on the newest value, never on a stale one.

    Threads: publish on the message thread; latest and accepts on the one reading thread.
*/
class SharedProperties
{
public:
    using Pointer = std::shared_ptr<const nlohmann::json>;

    SharedProperties() = default;
    ~SharedProperties();

    SharedProperties (const SharedProperties&) = delete;
    SharedProperties& operator= (const SharedProperties&) = delete;

    /** Offers the value to the reader, in place of any value it has not taken yet. */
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
    // Owned by whoever exchanges it out: the writer frees what the reader never took, the
    // reader what it takes.
    std::atomic<Pointer*> waiting { nullptr };
    Pointer current = std::make_shared<const nlohmann::json> (nlohmann::json::object());
};

} // namespace revura
