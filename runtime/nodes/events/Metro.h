#pragma once

#include "NodeSupport.h"
#include "elem/RuntimeServices.h"
#include "elem/SingleWriterSingleReaderQueue.h"

#include <cmath>

namespace elem::nodes
{

/** "metro": a pulse train on the runtime clock, period `interval` ms (default 1000), high for
    the first half of each period. A block holding at least one period start reports one "metro"
    event {source}. Threads: process queues ticks, processEvents drains them. */
class Metro : public GraphNode<float>
{
public:
    Metro(NodeId nodeId, double sr, int bs, RuntimeServices const& runtimeServices)
        : GraphNode<float>(nodeId, sr, bs), services(runtimeServices)
    {
        periodFrames.store(sr);
    }

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "interval")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const ms = value.getNumber();
            if (! (ms > 0.0) || ! std::isfinite(ms))
                return ReturnCode::InvalidPropertyValue;
            periodFrames.store(ms * getSampleRate() / 1000.0);
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto const period = periodFrames.load(std::memory_order_relaxed);
        auto const start = services.clock.now();
        float* out = ctx.outputData[0];
        bool ticked = false;
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            auto const t = static_cast<double>(start + static_cast<std::int64_t>(i));
            auto const phase = period > 0.0 ? std::fmod(t, period) : 0.0;
            out[i] = phase < period * 0.5 ? 1.0f : 0.0f;
            ticked = ticked || phase < 1.0;
        }
        if (ticked)
            ticks.push(true);
    }

    void processEvents(EventHandler& handler) override
    {
        bool tick = false;
        while (ticks.pop(tick))
        {
            handler("metro", payloadWithSource(*this, {}));
        }
    }

private:
    RuntimeServices const& services;
    std::atomic<double> periodFrames {48000.0};
    SingleWriterSingleReaderQueue<bool> ticks {64};
};

} // namespace elem::nodes
