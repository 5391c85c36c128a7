#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "maxhold": running maximum of input 0; a rising edge of input 1 restarts it at the current
    input, and so does a maximum older than `hold` milliseconds. */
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
            auto const frames = value.getNumber() * getSampleRate() / 1000.0;
            holdFrames.store(frames > 0.0 && frames < 9.0e18 ? static_cast<std::int64_t>(frames) : -1);
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        float const* x = ctx.inputData[0];
        float const* restart = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        float* out = ctx.outputData[0];
        auto const hold = holdFrames.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            bool const expired = hold >= 0 && framesHeld >= hold;
            if ((restart != nullptr && restartEdge(restart[i])) || expired || x[i] > maximum)
            {
                maximum = x[i];
                framesHeld = 0;
            }
            else
                ++framesHeld;
            out[i] = maximum;
        }
    }

private:
    std::atomic<std::int64_t> holdFrames {-1}; // -1: hold for ever
    float maximum = 0.0f;
    std::int64_t framesHeld = 0;
    RisingEdge restartEdge;
};

} // namespace elem::nodes
