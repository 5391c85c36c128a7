#pragma once

#include "TapNode.h"

namespace elem::nodes
{

/** "tapOut": passes input 0 through (other inputs are ignored) and publishes each block under its `name` for the "tapIn"
    nodes of that name, which hear it one block later. Under a root that is fading out it
    publishes nothing, so the loop's tapIn repeats the last block it had. */
class TapOut : public TapNode
{
public:
    using TapNode::TapNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        passFirstInput(ctx);
        if (auto const slot = tapSlot(); slot >= 0 && ctx.active)
            services.taps.write(slot, services.clock.blockNumber(), ctx.outputData[0], ctx.numSamples);
    }
};

} // namespace elem::nodes
