#pragma once

#include "DelayLine.h"

namespace elem::nodes
{

/** "sdelay": input 0 delayed by `size` whole frames (one block until a size is set; size 0
    passes it through). A new size starts from silence. Its line of size + 1 frames counts
    against the runtime's delay-line budget (RuntimeLimits::maxDelayLineFrames): a size beyond
    what is left of it is refused with 9 and the node keeps its line. */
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
        {
            if (auto const code = publishDelayLine(value, 1, budget, line); code != ReturnCode::Ok)
                return code;
            hasLine = true;
        }
        else if (key == "_internal:numChildren" && ! hasLine)
        {
            // First rendered without a size: a line of one block, made only now so that a size
            // set beforehand is all the node reserves.
            if (auto defaultLine = DelayLine::make(static_cast<std::size_t>(getBlockSize()) + 1, budget); defaultLine != nullptr)
                hasLine = line.publish(std::move(defaultLine));
        }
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
    bool hasLine = false; // message thread: a line was published
};

} // namespace elem::nodes
