#pragma once

#include "NodeSupport.h"

#include "elem/RuntimeServices.h"

namespace elem::nodes
{

/**
    The tap slot a "tapIn" or "tapOut" node holds through its `name` property.

    Threads: assign and the destructor run on the message thread; slot() on the audio thread.
*/
class TapName
{
public:
    TapName(TapTable& tableToUse, std::size_t blockSizeToUse) : table(tableToUse), blockSize(blockSizeToUse) {}
    ~TapName() { table.release(held); }

    TapName(TapName const&) = delete;
    TapName& operator=(TapName const&) = delete;

    /** 5 when the value is not a string, 6 when the table has no room for another name. */
    int assign(js::Value const& name)
    {
        if (! name.isString())
            return ReturnCode::InvalidPropertyType;
        auto const next = table.acquire(name.getString(), blockSize);
        if (next < 0)
            return ReturnCode::InvalidPropertyValue;
        // A rename gives the old slot back at once: should another name take it over within
        // the same block, that name's first tap block may be silent (see TapTable).
        auto const previous = held;
        held = next;
        audioSlot.store(next, std::memory_order_release);
        table.release(previous);
        return ReturnCode::Ok;
    }

    /** Audio thread: the slot, or -1 before a name was set. */
    int slot() const noexcept { return audioSlot.load(std::memory_order_acquire); }

private:
    TapTable& table;
    std::size_t blockSize;
    int held = -1; // message thread
    std::atomic<int> audioSlot {-1};
};

} // namespace elem::nodes
