#pragma once

#include "SequenceEvents.h"

namespace elem::nodes
{

/**
    "sparseq2": a sparse sequence against a time signal. Each frame outputs the value of the
    latest `seq` entry ([{value, time}]) whose time is not after input 0 (0 before the first
    entry, and for an empty sequence); with `interpolate` it follows the straight line to the
    next entry. Time is in whatever unit input 0 counts in.

    Properties: `seq` (5 for a wrong kind, 6 for entries without numbers), `interpolate` a
    number or boolean.
*/
class TimeSequencer : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (auto const code = sequence.set(key, value); code != ReturnCode::Ok)
            return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        float* out = ctx.outputData[0];
        auto const* entries = sequence.currentEntries();
        if (entries == nullptr || entries->empty() || ctx.numInputChannels == 0)
        {
            fill(out, ctx.numSamples, 0.0f);
            return;
        }
        bool const gliding = sequence.interpolates();
        float const* time = ctx.inputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
            out[i] = valueAt(*entries, static_cast<double>(time[i]), gliding);
    }

private:
    SparseSequence sequence {"time"};
};

} // namespace elem::nodes
