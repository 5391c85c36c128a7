#pragma once

#include "StepSequenceNode.h"

namespace elem::nodes
{

/**
    "seq": steps through `seq` from step 0. Each rising edge of input 0 (any increase) takes
    the value of the current step and moves on, wrapping at the end with `loop`. With `hold`
    the output is that value; without, the value scaled by input 0. A rising edge of input 1
    makes step `offset` the next one and leaves the value as it is (so a reset while the
    trigger is high keeps the value times the trigger). A new `seq` wraps the next step into
    the new length and, once an edge has been seen, takes that step's value at once.

    Without `loop` the edge that takes the last step plays it (scaled by input 0 unless held);
    the edges after it output 0, or the last step with `hold`. An empty `seq` outputs 0.

    Properties: see StepSequence. Threads: properties on the message thread; process on the
    audio thread owns the step index.
*/
class StepSequencer : public StepSequenceNode
{
public:
    using StepSequenceNode::StepSequenceNode;

    void process(BlockContext<float> const& ctx) override
    {
        float* out = ctx.outputData[0];
        auto const* steps = stepsToPlay(ctx);
        if (steps == nullptr)
            return;
        auto const count = steps->size();
        if (steps != playing)
        {
            playing = steps;
            tookLastStep = false;
            next = count == 0 ? 0 : next % count;
            if (started && count > 0)
                value = (*steps)[next];
        }

        bool const looping = properties.loops();
        bool const holding = properties.holds();
        float const* trigger = ctx.inputData[0];
        float const* reset = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (reset != nullptr && resetEdges(reset[i]) == TriggerEdges::Edge::Rising)
            {
                next = properties.firstStep();
                tookLastStep = false;
            }
            if (triggerEdges(trigger[i]) == TriggerEdges::Edge::Rising && count > 0)
            {
                value = (*steps)[std::min(next, count - 1)];
                started = true;
                tookLastStep = next == count - 1;
                ++next;
                if (next >= count && looping)
                    next = 0;
            }
            if (count == 0)
                out[i] = 0.0f;
            else if (holding)
                out[i] = value;
            else
                out[i] = next < count || tookLastStep ? value * trigger[i] : 0.0f;
        }
    }

private:
    // Audio thread.
    StepSequence::Steps const* playing = nullptr;
    TriggerEdges triggerEdges;
    TriggerEdges resetEdges;
    std::size_t next = 0; // the step the next edge takes (past the end without loop)
    float value = 0.0f;
    bool started = false;      // an edge has taken a step
    bool tookLastStep = false; // the latest edge took the last step (what matters without loop)
};

} // namespace elem::nodes
