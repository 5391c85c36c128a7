#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "maxhold": running maximum of input 0, held for `hold` milliseconds (whole frames,
    truncated; for ever without the property, and a negative hold wraps to a count too large
    to reach). Each frame: a rise of input 1 (any increase) restarts it at the current input;
    otherwise the frame counts, and once `hold` frames have counted since the maximum was last
    set, the current input replaces it even when lower; otherwise a strictly larger input
    raises it and restarts the count. A hold of 0 or 1 frame passes the input through. Silent
    without both inputs. */
class MaxHold : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "hold")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            holdFrames.store(lowBitsOf(getSampleRate() * 0.001 * value.getNumber()));
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < 2)
            return;
        float const* x = ctx.inputData[0];
        float const* restart = ctx.inputData[1];
        float* out = ctx.outputData[0];
        auto const hold = holdFrames.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (restartEdges(restart[i]) == TriggerEdges::Edge::Rising)
            {
                maximum = x[i];
                framesCounted = 0;
            }
            else if (++framesCounted >= hold || x[i] > maximum)
            {
                maximum = x[i];
                framesCounted = 0;
            }
            out[i] = maximum;
        }
    }

private:
    static constexpr std::uint32_t holdForever = std::numeric_limits<std::uint32_t>::max();

    std::atomic<std::uint32_t> holdFrames {holdForever};
    // Audio thread.
    float maximum = 0.0f;
    std::uint32_t framesCounted = 0;
    TriggerEdges restartEdges;
};

} // namespace elem::nodes
