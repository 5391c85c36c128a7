#pragma once

#include "NodeSupport.h"
#include "elem/RuntimeServices.h"

#include <cmath>

namespace elem::nodes
{

/** "metro": a pulse train on the runtime clock, `interval` ms long (default 1000) counted in
    whole frames (at least 2): frame n is high while frac(n / period) < 0.5. After blocks in
    which the output rose above the frame before it, the next processEvents reports one "metro"
    event {source}, however many blocks or rises there were. That previous
    frame is remembered from the node's creation on, across clock jumps and resets, so a jump
    from a low frame into a high phase ticks and a jump between two high phases does not.
    Threads: process raises a flag, processEvents takes it down. */
class Metro : public GraphNode<float>
{
public:
    Metro(NodeId nodeId, double sr, int bs, RuntimeServices const& runtimeServices)
        : GraphNode<float>(nodeId, sr, bs), services(runtimeServices)
    {
        periodFrames.store(periodFor(1000.0));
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
            periodFrames.store(periodFor(ms));
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto const period = static_cast<double>(periodFrames.load(std::memory_order_relaxed));
        auto const start = services.clock.now();
        float* out = ctx.outputData[0];
        bool rose = false;
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            auto const cycles = static_cast<double>(start + static_cast<std::int64_t>(i)) / period;
            float const y = cycles - std::floor(cycles) < 0.5 ? 1.0f : 0.0f;
            rose = rose || y > previous;
            previous = y;
            out[i] = y;
        }
        if (rose)
            ticked.store(true, std::memory_order_release);
    }

    void processEvents(EventHandler& handler) override
    {
        if (ticked.exchange(false, std::memory_order_acquire))
            handler("metro", payloadWithSource(*this, {}));
    }

private:
    /** Whole frames per period: the product interval x 0.001 x rate, in that order, truncated
        (7.3 ms at 48 kHz is 350 frames). */
    std::int64_t periodFor(double ms) const noexcept
    {
        return truncatedTo<std::int64_t>(std::max(2.0, ms * 0.001 * getSampleRate()));
    }

    RuntimeServices const& services;
    std::atomic<std::int64_t> periodFrames {48000};
    float previous = 0.0f; // audio thread: the last frame output
    std::atomic<bool> ticked {false};
};

} // namespace elem::nodes
