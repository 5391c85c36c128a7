#pragma once

#include "NodeSupport.h"

#include <cstdint>

namespace elem::nodes
{

/** "rand": uniform noise in 0..1 from a 32-bit linear congruential generator seeded by `seed`
    (0 by default, so unseeded noise is reproducible; a seed takes the low 32 bits of its whole
    part, so -1 seeds 2^32 - 1). */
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
            pendingSeed.store(lowBitsOf(value.getNumber()));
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
