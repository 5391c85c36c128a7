#pragma once

#include "TapName.h"

namespace elem::nodes
{

/** "tapOut": passes its input through and publishes each block under its `name` for the "tapIn"
    nodes of that name, which hear it one block later. */
class TapOut : public GraphNode<float>
{
public:
    TapOut(NodeId nodeId, double sr, int bs, RuntimeServices& runtimeServices)
        : GraphNode<float>(nodeId, sr, bs), services(runtimeServices), name(runtimeServices.taps, static_cast<std::size_t>(bs))
    {
    }

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "name")
            if (auto const code = name.assign(value); code != ReturnCode::Ok)
                return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        passLastInput(ctx);
        if (auto const slot = name.slot(); slot >= 0)
            services.taps.write(slot, services.clock.blockNumber(), ctx.outputData[0], ctx.numSamples);
    }

private:
    RuntimeServices& services;
    TapName name;
};

} // namespace elem::nodes
