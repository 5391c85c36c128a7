#pragma once

#include "DelayLine.h"

#include "elem/WorkUnits.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace elem::nodes
{

/**
    "delay": a feedback delay line of `size` frames (one block until a size is set). Inputs: the
    delay in frames (fractional, clamped to 0..size), the feedback gain (clamped to -1..1), the
    signal. Each frame outputs y, the line read `len` frames back with linear interpolation,
    and writes x + fb * y.

    The read point is computed in single precision, as float(size + write index) - len, so its
    fraction is quantised to the float spacing there (1/256 above 32768 frames, coarser beyond).
    A delay of at most FLT_EPSILON passes x through and writes x alone; a NaN delay outputs NaN
    and writes it. Between that and one
    frame the read blends the input with the latest frame (the read point would otherwise
    interpolate towards the frame `size` frames old). A line of size 0 outputs the length input.
    A new size starts from silence. A size is taken toward zero; a negative one is refused (6), a
    line beyond what is left of the runtime's delay-line budget too (9). Reading wherever the delay
    input points, a line costs a memory miss a frame, which the commit counts
    (work::perModulatedDelay).
*/
class Delay : public GraphNode<float>
{
public:
    Delay(NodeId id, double sampleRate, int blockSize, RuntimeServices& services)
        : GraphNode<float>(id, sampleRate, blockSize), budget(services.delayLineFrames)
    {
    }

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "size")
        {
            if (auto const code = publishDelayLine(value, budget, line); code != ReturnCode::Ok)
                return code;
            hasLine = true;
        }
        else if (key == "_internal:numChildren" && ! hasLine)
        {
            // The graph renders the node for the first time without a size: a line of one
            // block, made only now so that a size set beforehand is all the node reserves.
            if (auto defaultLine = DelayLine::make(static_cast<std::size_t>(getBlockSize()), budget); defaultLine != nullptr)
                hasLine = line.publish(std::move(defaultLine));
        }
        return GraphNode<float>::setProperty(key, value);
    }

    std::size_t workPerFrame() const override { return work::perModulatedDelay; }

    void process(BlockContext<float> const& ctx) override
    {
        auto* delay = line.current();
        if (delay == nullptr || ctx.numInputChannels < 3)
            return;
        float const* length = ctx.inputData[0];
        float const* feedback = ctx.inputData[1];
        float const* x = ctx.inputData[2];
        float* out = ctx.outputData[0];
        auto const size = delay->capacity();
        if (size == 0)
        {
            std::memcpy(out, length, ctx.numSamples * sizeof(float));
            return;
        }
        auto const longest = static_cast<float>(size);

        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            float const len = std::clamp(length[i], 0.0f, longest);
            if (len <= FLT_EPSILON)
            {
                out[i] = x[i];
                delay->write(x[i]);
                continue;
            }
            float y;
            if (std::isnan(len))
                y = len; // no read point: the frame and the slot it writes go NaN, the line's other slots stay
            else if (len < 1.0f)
                y = x[i] + len * (delay->written(1) - x[i]);
            else
            {
                // At most 2 x size (the sum may round up by half a float spacing).
                float const readPoint = static_cast<float>(size + delay->writeIndex()) - len;
                auto const left = static_cast<std::size_t>(readPoint);
                float const fraction = readPoint - static_cast<float>(left);
                auto const older = left < size ? left : left < 2 * size ? left - size : left % size;
                auto const newer = older + 1 < size ? older + 1 : 0;
                float const a = delay->slot(older);
                y = a + fraction * (delay->slot(newer) - a);
            }
            out[i] = y;
            delay->write(x[i] + std::clamp(feedback[i], -1.0f, 1.0f) * y);
        }
    }

private:
    FrameBudget& budget;
    AudioThreadHandoff<DelayLine, DelayLine> line;
    bool hasLine = false; // message thread: a line was published
};

} // namespace elem::nodes
