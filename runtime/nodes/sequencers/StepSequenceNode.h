#pragma once

#include "StepSequence.h"

namespace elem::nodes
{

/**
    What "seq" and "seq2" have in common: their StepSequence properties, and silence without a
    trigger input. Before the first `seq` the steps are empty: the edges are still followed, and
    the output is 0.

    Threads: setProperty on the message thread; stepsToPlay on the audio thread.
*/
class StepSequenceNode : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (auto const code = properties.set(key, value); code != ReturnCode::Ok)
            return code;
        return GraphNode<float>::setProperty(key, value);
    }

protected:
    /** Audio thread: the steps to play this block, or nullptr after writing a silent block (no trigger input). */
    StepSequence::Steps const* stepsToPlay(BlockContext<float> const& ctx)
    {
        auto const* steps = properties.currentSteps();
        if (ctx.numInputChannels == 0)
        {
            fill(ctx.outputData[0], ctx.numSamples, 0.0f);
            return nullptr;
        }
        return steps != nullptr ? steps : &noSteps;
    }

    StepSequence properties;

private:
    StepSequence::Steps const noSteps {};
};

} // namespace elem::nodes
