#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "once": when `arm` is true, passes input 0 through until it first falls from high to low,
    then outputs 0 for good; unarmed it outputs 0. */
class Once : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "arm")
        {
            if (! value.isBool())
                return ReturnCode::InvalidPropertyType;
            armed.store(value.getBool());
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0 || ! armed.load(std::memory_order_relaxed))
            return;
        float const* x = ctx.inputData[0];
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            bool const high = isHigh(x[i]);
            if (wasHigh && ! high)
                finished = true;
            wasHigh = high;
            out[i] = finished ? 0.0f : x[i];
        }
    }

private:
    std::atomic<bool> armed {false};
    bool wasHigh = false;
    bool finished = false;
};

} // namespace elem::nodes
