#pragma once

#include "DelayLine.h"

namespace elem::nodes
{

/** "sdelay": input 0 delayed by `size` whole frames (a passthrough until the size is set, and
    for size 0). A new size starts from silence. Its line of size + 1 frames counts against the
    runtime's delay-line budget (RuntimeLimits::maxDelayLineFrames): a size beyond what is left
    of it is refused with 9 and the node keeps its line. */
class SampleDelay : public GraphNode<float>
{
public:
    SampleDelay(NodeId id, double sampleRate, int blockSize, RuntimeServices& services)
        : GraphNode<float>(id, sampleRate, blockSize), budget(services.delayLineFrames)
    {
    }

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "size")
            if (auto const code = publishDelayLine(value, 1, budget, line); code != ReturnCode::Ok)
                return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        auto* delay = line.current();
        float const* x = ctx.inputData[0];
        float* out = ctx.outputData[0];
        if (delay == nullptr)
        {
            passLastInput(ctx);
            return;
        }
        // The line holds size + 1 frames: the input is written first, so size 0 passes it through.
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            delay->write(x[i]);
            out[i] = delay->written(delay->capacity());
        }
    }

private:
    FrameBudget& budget;
    AudioThreadHandoff<DelayLine, DelayLine> line;
};

} // namespace elem::nodes
