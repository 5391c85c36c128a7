#pragma once

#include "TapName.h"

namespace elem::nodes
{

/** "tapIn": the block that the "tapOut" of the same `name` wrote during the previous block;
    silence before a name is set or when that tapOut did not render. */
class TapIn : public GraphNode<float>
{
public:
    TapIn(NodeId nodeId, double sr, int bs, RuntimeServices& runtimeServices)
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
        if (auto const slot = name.slot(); slot >= 0)
            services.taps.read(slot, services.clock.blockNumber(), ctx.outputData[0], ctx.numSamples);
    }

private:
    RuntimeServices& services;
    TapName name;
};

} // namespace elem::nodes
