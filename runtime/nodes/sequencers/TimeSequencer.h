#pragma once

#include "SequenceEvents.h"

namespace elem::nodes
{

/**
    "sparseq2": a sparse sequence against a time signal. Each frame outputs the value of the
    latest `seq` entry ([{value, time}]) whose time is not after input 0 (0 before the first
    entry, and for an empty sequence); with `interpolate` 1 it follows the straight line to the
    next entry, in single precision from the double-precision fraction. Time is in whatever
    unit input 0 counts in.

    Properties: `seq` (see decodeTimedValues), `interpolate` a number.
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
    static float valueAt(TimedValues const& entries, double t, bool interpolate) noexcept
    {
        auto const index = lastEntryAtOrBefore(entries, t);
        if (index < 0)
            return 0.0f;
        auto const& current = entries[static_cast<std::size_t>(index)];
        auto const nextIndex = static_cast<std::size_t>(index) + 1;
        if (nextIndex >= entries.size())
            return current.value;
        auto const& next = entries[nextIndex];
        auto const fraction = interpolate ? (t - current.time) / (next.time - current.time) : 0.0;
        return current.value + static_cast<float>(fraction) * (next.value - current.value);
    }

    SparseSequence sequence {"time", TimeUnit::Continuous};
};

} // namespace elem::nodes
