#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "in": input number `channel`, silence when there is no such input. With children that is
    child number `channel`; without, the runtime hands it the host's inputs, so it is the host
    input `channel`. */
class Input : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "channel")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const c = std::trunc(value.getNumber());
            channel.store(c >= 0.0 && c < 65536.0 ? static_cast<int>(c) : -1);
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto const c = channel.load(std::memory_order_relaxed);
        if (c >= 0 && static_cast<std::size_t>(c) < ctx.numInputChannels && ctx.inputData[c] != nullptr)
            std::memcpy(ctx.outputData[0], ctx.inputData[c], ctx.numSamples * sizeof(float));
    }

private:
    std::atomic<int> channel {0};
};

} // namespace elem::nodes
