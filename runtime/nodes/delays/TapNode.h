#pragma once

#include "NodeSupport.h"

#include "elem/RuntimeServices.h"

namespace elem::nodes
{

/**
    Base of "tapIn" and "tapOut": the slot of the runtime's tap table that the node's `name`
    property selects (5 when the name is not a string, 6 when the table has no room for
    another name).

    Threads: setProperty and the destructor run on the message thread; tapSlot() on the audio
    thread.
*/
class TapNode : public GraphNode<float>
{
public:
    TapNode(NodeId nodeId, double sr, int bs, RuntimeServices& runtimeServices)
        : GraphNode<float>(nodeId, sr, bs), services(runtimeServices)
    {
    }

    ~TapNode() override { services.taps.release(held); }

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "name")
        {
            if (! value.isString())
                return ReturnCode::InvalidPropertyType;
            auto const next = services.taps.acquire(value.getString(), static_cast<std::size_t>(getBlockSize()));
            if (next < 0)
                return ReturnCode::InvalidPropertyValue;
            // A rename gives the old slot back at once: should another name take it over within
            // the same block, that name's first tap block may be silent (see TapTable).
            auto const previous = held;
            held = next;
            audioSlot.store(next, std::memory_order_release);
            services.taps.release(previous);
        }
        return GraphNode<float>::setProperty(key, value);
    }

protected:
    /** Audio thread: the slot, or -1 before a name was set. */
    int tapSlot() const noexcept { return audioSlot.load(std::memory_order_acquire); }

    RuntimeServices& services;

private:
    int held = -1; // message thread
    std::atomic<int> audioSlot {-1};
};

} // namespace elem::nodes
