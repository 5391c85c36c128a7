#pragma once

#include "StepSequenceNode.h"

namespace elem::nodes
{

/**
    "seq2": counts the rising edges (any increase) of input 0, and a rising edge of input 1
    sets the count back to 0 after that frame's trigger is counted (so a coincident trigger
    and reset leave 0). Outputs step `offset` + count of `seq`, read afresh on every frame from
    the properties current in the block. Past the end it wraps with `loop`, else stays on the
    last step with `hold`, else gives 0. Without `hold` the step is scaled by input 0; with it,
    it is not (so step `offset` plays before the first edge). An empty `seq` outputs 0.

    Properties: see StepSequence. Threads: properties on the message thread; process on the
    audio thread owns the count.
*/
class EdgeCountSequencer : public StepSequenceNode
{
public:
    using StepSequenceNode::StepSequenceNode;

    void process(BlockContext<float> const& ctx) override
    {
        float* out = ctx.outputData[0];
        auto const* steps = stepsToPlay(ctx);
        if (steps == nullptr)
            return;
        auto const length = steps->size();
        auto const first = properties.firstStep();
        bool const looping = properties.loops();
        bool const holding = properties.holds();
        float const* trigger = ctx.inputData[0];
        float const* reset = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (triggerEdges(trigger[i]) == TriggerEdges::Edge::Rising)
                ++edgeCount;
            if (reset != nullptr && resetEdges(reset[i]) == TriggerEdges::Edge::Rising)
                edgeCount = 0;
            // Saturating: a huge offset must not wrap around to the start.
            auto const position = first > std::numeric_limits<std::size_t>::max() - edgeCount ? first : first + edgeCount;
            float step = 0.0f;
            if (length == 0)
                step = 0.0f;
            else if (position < length)
                step = (*steps)[position];
            else if (looping)
                step = (*steps)[position % length];
            else if (holding)
                step = steps->back();
            out[i] = holding ? step : step * trigger[i];
        }
    }

private:
    // Audio thread.
    TriggerEdges triggerEdges;
    TriggerEdges resetEdges;
    std::size_t edgeCount = 0;
};

} // namespace elem::nodes
