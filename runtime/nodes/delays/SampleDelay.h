#pragma once

#include "DelayLine.h"

#include <bit>

namespace elem::nodes
{

/** "sdelay": input 0 delayed by `size` whole frames, taken toward zero (one block until a size is
    set; size 0 passes it through). A new size starts from silence. A negative size reads ahead:
    each block is written whole before it is read, so frame i is frame i - size of the same block
    while the block has one, and past that whatever the line of bitceil(size + block size) frames
    (at least one) holds in that slot. A size's line (size + 1 frames when not negative) counts
    against the runtime's delay-line budget (RuntimeLimits::maxDelayLineFrames): a line beyond what
    is left of it is refused with 9 and the node keeps its line. */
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
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const size = std::trunc(value.getNumber());
            if (! (size <= maxDelayFrames))
                return ReturnCode::InvalidPropertyValue;
            if (! publish(size < 0.0 ? readAheadLine(size) : Lagged {static_cast<std::size_t>(size) + 1, 0}))
                return ReturnCode::LimitExceeded;
            hasLine = true;
        }
        else if (key == "_internal:numChildren" && ! hasLine)
        {
            // First rendered without a size: a line of one block, made only now so that a size
            // set beforehand is all the node reserves.
            hasLine = publish({static_cast<std::size_t>(getBlockSize()) + 1, 0});
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        auto* current = line.current();
        float const* x = ctx.inputData[0];
        float* out = ctx.outputData[0];
        if (current == nullptr)
        {
            passFirstInput(ctx);
            return;
        }
        auto& delay = *current->line;
        if (current->ahead == 0)
        {
            // The line holds size + 1 frames: the input is written first, so size 0 passes it through.
            for (std::size_t i = 0; i < ctx.numSamples; ++i)
            {
                delay.write(x[i]);
                out[i] = delay.written(delay.capacity());
            }
            return;
        }
        auto const start = delay.writeIndex();
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
            delay.write(x[i]);
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
            out[i] = delay.slot((start + current->ahead + i) % delay.capacity());
    }

private:
    /** A line's frames and how far a negative size reads ahead (0 for a delay). */
    struct Lagged
    {
        std::size_t frames;
        std::size_t ahead;
    };

    struct LaggedLine
    {
        std::shared_ptr<DelayLine> line;
        std::size_t ahead;
    };

    Lagged readAheadLine(double size) const noexcept
    {
        auto const blockSize = static_cast<std::size_t>(getBlockSize());
        auto const ahead = -size < static_cast<double>(blockSize) ? static_cast<std::size_t>(-size) : blockSize;
        return {ahead < blockSize ? std::bit_ceil(blockSize - ahead) : 1, ahead};
    }

    bool publish(Lagged lagged)
    {
        auto delay = DelayLine::make(lagged.frames, budget);
        if (delay == nullptr)
            return false;
        line.publish(std::make_shared<LaggedLine>(LaggedLine {std::move(delay), lagged.ahead}));
        return true;
    }

    FrameBudget& budget;
    AudioThreadHandoff<LaggedLine, LaggedLine> line;
    bool hasLine = false; // message thread: a line was published
};

} // namespace elem::nodes
