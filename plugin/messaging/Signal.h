#pragma once

#include "SignalConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace revura
{

/** A list of slots called in connection order.

    connect returns a SignalConnection that disconnects the slot when it is destroyed. emit calls
    a copy of the slot list, so slots connected or disconnected while it runs do not change that
    emission.

    @code
    Signal<const std::string&> credentialsChanged;
    auto connection = credentialsChanged.connect ([] (const std::string& text) { ... });
    credentialsChanged.emit ("token");
    @endcode

    Threads: message thread only; there is no lock.
*/
template <typename... Args>
class Signal
{
public:
    using Slot = std::function<void (Args...)>;

    Signal() = default;
    Signal (const Signal&) = delete;
    Signal& operator= (const Signal&) = delete;

    [[nodiscard]] SignalConnection connect (Slot slot)
    {
        const auto id = holder->nextId++;
        holder->slots.push_back ({ id, std::move (slot) });

        return SignalConnection ([weakHolder = std::weak_ptr<SlotsHolder> (holder), id]
        {
            if (auto live = weakHolder.lock())
                std::erase_if (live->slots, [id] (const Entry& entry) { return entry.id == id; });
        });
    }

    void emit (Args... args) const
    {
        const auto slotsNow = holder->slots;

        for (const auto& entry : slotsNow)
            if (entry.slot)
                entry.slot (args...);
    }

private:
    struct Entry
    {
        std::uint64_t id;
        Slot slot;
    };

    struct SlotsHolder
    {
        std::uint64_t nextId = 0;
        std::vector<Entry> slots;
    };

    std::shared_ptr<SlotsHolder> holder = std::make_shared<SlotsHolder>();
};

} // namespace revura
