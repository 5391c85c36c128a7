#pragma once

#include "StepSequenceNode.h"

namespace elem::nodes
{

/**
    "seq": on each rising edge of input 0 (any increase) takes the value of the next step of
    `seq` and moves on, wrapping with `loop` and staying on the last step without it. With
    `hold` the output is that value; without, the value scaled by input 0 (0 while it is low).
    A rising edge of input 1 makes step `offset` the next one (and without `hold` silences the
    output until the next edge). A new `seq` wraps the next step
    into the new length and, once an edge has been seen, takes that step's value at once.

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
        bool const looping = properties.loops();
        if (! started)
        {
            next = properties.firstStep();
            started = true;
        }
        if (steps != playing)
        {
            if (playing != nullptr)
            {
                next %= count;
                if (seenEdge)
                    value = (*steps)[next];
            }
            playing = steps;
        }

        bool const holding = properties.holds();
        float const* trigger = ctx.inputData[0];
        float const* reset = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (reset != nullptr && resetEdges(reset[i]) == TriggerEdges::Edge::Rising)
            {
                next = properties.firstStep();
                if (! holding)
                    value = 0.0f; // silent until the next edge
            }
            if (triggerEdges(trigger[i]) == TriggerEdges::Edge::Rising)
            {
                value = (*steps)[looping ? next % count : std::min(next, count - 1)];
                next = looping ? (next + 1) % count : std::min(next, count) + 1;
                seenEdge = true;
            }
            out[i] = holding ? value : value * trigger[i];
        }
    }

private:
    // Audio thread.
    StepSequence::Steps const* playing = nullptr;
    TriggerEdges triggerEdges;
    TriggerEdges resetEdges;
    std::size_t next = 0; // the step the next edge takes (past the end without loop)
    float value = 0.0f;
    bool started = false;
    bool seenEdge = false;
};

} // namespace elem::nodes
