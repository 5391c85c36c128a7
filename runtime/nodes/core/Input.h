#pragma once

#include "NodeSupport.h"
#include "elem/RuntimeServices.h"

namespace elem::nodes
{

/** "in": with a child, passes child 0 through; without, the host input `channel` (silence when
    the host has no such channel). */
class Input : public GraphNode<float>
{
public:
    Input(NodeId nodeId, double sr, int bs, RuntimeServices const& runtimeServices)
        : GraphNode<float>(nodeId, sr, bs), services(runtimeServices)
    {
    }

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "channel")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const c = value.getNumber();
            channel.store(c >= 0.0 && c < 65536.0 ? static_cast<int>(c) : -1);
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        float const* source = nullptr;
        if (ctx.numInputChannels > 0)
            source = ctx.inputData[0];
        else
        {
            auto const c = channel.load(std::memory_order_relaxed);
            auto const& host = services.hostInputs;
            if (c >= 0 && static_cast<std::size_t>(c) < host.numChannels && host.channels != nullptr)
                source = host.channels[c];
        }
        if (source != nullptr)
            std::memcpy(ctx.outputData[0], source, ctx.numSamples * sizeof(float));
    }

private:
    RuntimeServices const& services;
    std::atomic<int> channel {0};
};

} // namespace elem::nodes
