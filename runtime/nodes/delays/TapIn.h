#pragma once

#include "TapNode.h"

namespace elem::nodes
{

/** "tapIn": the block that the "tapOut" of the same `name` wrote during the previous block, or
    the last block it wrote when it did not write then; silence before a name is set or before
    that tapOut first wrote. */
class TapIn : public TapNode
{
public:
    using TapNode::TapNode;

    void process(BlockContext<float> const& ctx) override
    {
        if (auto const slot = tapSlot(); slot >= 0)
            services.taps.read(slot, services.clock.blockNumber(), ctx.outputData[0], ctx.numSamples);
    }
};

} // namespace elem::nodes
