#pragma once

#include "NodeSupport.h"

#include <cstdint>

namespace elem::nodes
{

/** "rand": uniform noise in 0..1 from a 32-bit linear congruential generator seeded by `seed`
    (0 by default, so unseeded noise is reproducible; seeds outside 0..2^32-1 count as 0). */
class Rand : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "seed")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const s = value.getNumber();
            pendingSeed.store(s >= 0.0 && s < 4294967296.0 ? static_cast<std::uint32_t>(s) : 0u);
            seedChanged.store(true, std::memory_order_release);
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (seedChanged.exchange(false, std::memory_order_acquire))
            state = pendingSeed.load(std::memory_order_relaxed);
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            state = 214013u * state + 2531011u;
            out[i] = static_cast<float>((state >> 16) & 0x7fffu) / 32767.0f;
        }
    }

private:
    std::atomic<std::uint32_t> pendingSeed {0};
    std::atomic<bool> seedChanged {false};
    std::uint32_t state = 0;
};

} // namespace elem::nodes
