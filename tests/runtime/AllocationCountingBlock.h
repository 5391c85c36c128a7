#pragma once

// A block context over preallocated channels, for the allocation tests of single nodes: only the
// node's own work is counted. Include it, like AllocationHook.h, in exactly one source file of a
// test program.

#include "AllocationHook.h"

#include "elem/GraphNode.h"

#include <vector>

namespace
{

struct AllocationCountingBlock
{
    AllocationCountingBlock (std::size_t inputs, std::size_t outputs, std::size_t frames, float inputValue = 0.0f)
        : in (inputs, std::vector<float> (frames, inputValue)), out (outputs, std::vector<float> (frames, 0.0f))
    {
        for (auto& c : in)
            inPointers.push_back (c.data());
        for (auto& c : out)
            outPointers.push_back (c.data());
        ctx.inputData = inPointers.data();
        ctx.numInputChannels = inPointers.size();
        ctx.outputData = outPointers.data();
        ctx.numOutputChannels = outPointers.size();
        ctx.numSamples = frames;
    }

    /** How many allocations the node made on this thread during one block. */
    int allocationsDuring (elem::GraphNode<float>& node)
    {
        allocationCount = 0;
        countingAllocations = true;
        node.process (ctx);
        countingAllocations = false;
        return allocationCount;
    }

    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
    elem::BlockContext<float> ctx;
};

} // namespace
