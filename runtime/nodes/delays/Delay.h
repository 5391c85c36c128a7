#pragma once

#include "DelayLine.h"

#include <cmath>

namespace elem::nodes
{

/**
    "delay": a feedback delay line of at most `size` frames. Inputs: the delay in frames
    (fractional, read with linear interpolation, clamped to 0..size), the feedback gain, the
    signal. Each frame outputs y, the line read `len` frames back, and writes x + fb * y.

    Below one frame of delay the newer neighbour of the read is the current input itself, so a
    delay of 0 passes the input through. Silent until `size` is set; a new size starts from
    silence. A negative size is refused (6), a line beyond what is left of the runtime's delay-line
    budget too (9).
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
            if (auto const code = publishDelayLine(value, 0, budget, line); code != ReturnCode::Ok)
                return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto* delay = line.current();
        if (delay == nullptr || ctx.numInputChannels < 3)
            return;
        float const* length = ctx.inputData[0];
        float const* feedback = ctx.inputData[1];
        float const* x = ctx.inputData[2];
        float* out = ctx.outputData[0];
        auto const longest = static_cast<float>(delay->capacity());

        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            // NaN compares false both ways and lands on 0.
            float const len = length[i] > 0.0f ? std::min(length[i], longest) : 0.0f;
            auto const whole = static_cast<std::size_t>(len);
            float const fraction = len - static_cast<float>(whole);
            float const newer = whole == 0 ? x[i] : delay->written(whole);
            float const older = whole == delay->capacity() ? newer : delay->written(whole + 1);
            float const y = newer + fraction * (older - newer);
            out[i] = y;
            delay->write(x[i] + feedback[i] * y);
        }
    }

private:
    FrameBudget& budget;
    AudioThreadHandoff<DelayLine, DelayLine> line;
};

} // namespace elem::nodes
