#pragma once

#include "elem/GraphNode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

/** Small pieces shared by the built-in node types. */
namespace elem::nodes
{

/** Factory for a node type constructed from (id, sample rate, block size) plus fixed extras. */
template <typename Node, typename... Extra>
auto factoryFor(Extra&... extra)
{
    return [... held = &extra](NodeId id, double sampleRate, int blockSize) -> std::shared_ptr<GraphNode<float>> {
        return std::make_shared<Node>(id, sampleRate, blockSize, *held...);
    };
}

/** A gate or trigger signal counts as high above one half. */
inline bool isHigh(float x) noexcept
{
    return x > 0.5f;
}

/** Tracks rising edges of a gate signal across blocks. */
class RisingEdge
{
public:
    /** True when x is high and the previous sample was not. */
    bool operator()(float x) noexcept
    {
        bool const high = isHigh(x);
        bool const rose = high && ! wasHigh;
        wasHigh = high;
        return rose;
    }

private:
    bool wasHigh = false;
};

inline void fill(float* out, std::size_t n, float value) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = value;
}

/** Copies the last input to output 0 (analysis nodes pass their signal through). */
inline void passLastInput(BlockContext<float> const& ctx) noexcept
{
    if (ctx.numOutputChannels == 0 || ctx.numInputChannels == 0)
        return;
    std::memcpy(ctx.outputData[0], ctx.inputData[ctx.numInputChannels - 1], ctx.numSamples * sizeof(float));
}

/** Stores a number property that the audio thread reads; 5 when the value is not a number. */
template <typename T>
int storeNumber(js::Value const& value, std::atomic<T>& destination) noexcept
{
    if (! value.isNumber())
        return ReturnCode::InvalidPropertyType;
    destination.store(static_cast<T>(value.getNumber()));
    return ReturnCode::Ok;
}

} // namespace elem::nodes
