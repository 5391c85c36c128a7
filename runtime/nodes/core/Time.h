/*
 * Writes a ramp of the runtime clock: frame i gets the clock's now() reading plus i, converted to
 * float.
 */
#pragma once

#include "NodeSupport.h"
#include "elem/RuntimeServices.h"

namespace elem::nodes
{

/** "time": the runtime's sample clock, one count per frame. */
class Time : public GraphNode<float>
{
public:
    Time(NodeId nodeId, double sr, int bs, RuntimeServices const& runtimeServices)
        : GraphNode<float>(nodeId, sr, bs), services(runtimeServices)
    {
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto const start = services.clock.now();
        // Past 2^24 the float cast cannot hold every count, so neighbouring frames may share a
        // value.
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
            ctx.outputData[0][i] = static_cast<float>(start + static_cast<std::int64_t>(i));
    }

private:
    RuntimeServices const& services;
};

} // namespace elem::nodes
