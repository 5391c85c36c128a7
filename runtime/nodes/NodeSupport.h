#pragma once

#include "elem/AudioThreadHandoff.h"
#include "elem/GraphNode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

/** Small pieces shared by the built-in node types. */
namespace elem::nodes
{

// Properties reach the audio thread through atomics; they must not hide a lock.
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free && std::atomic<std::size_t>::is_always_lock_free);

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

/**
    Tracks the rises of a trigger from about zero, the way "latch" and "snapshot" see them: the
    previous sample within FLT_EPSILON of 0 and this one above FLT_EPSILON. A trigger that steps
    from 0.3 to 1 does not rise; one that falls back to 0 first does. Starts from 0.
*/
class ZeroRise
{
public:
    bool operator()(float x) noexcept
    {
        bool const rose = std::abs(previous) <= std::numeric_limits<float>::epsilon() && x > std::numeric_limits<float>::epsilon();
        previous = x;
        return rose;
    }

private:
    float previous = 0.0f;
};

/** The level a "counter" gate counts at: within FLT_EPSILON of 1, or above (NaN is low). */
inline bool isFullLevel(float x) noexcept
{
    return 1.0f - x <= std::numeric_limits<float>::epsilon();
}

/**
    Tracks the changes of a trigger or gate signal from sample to sample, the way the sample
    players and step sequencers see their triggers: any increase is a rising edge and any
    decrease a falling one, whatever the level (a staircase rises at every step, a ripple at
    every upswing). Starts from 0.
*/
class TriggerEdges
{
public:
    enum class Edge { None, Rising, Falling };

    Edge operator()(float x) noexcept
    {
        auto const edge = x > previous ? Edge::Rising : x < previous ? Edge::Falling : Edge::None;
        previous = x;
        return edge;
    }

private:
    float previous = 0.0f;
};

/** floorf(x), without the library call the baseline instruction set makes of it (a hot loop pays
    for one per frame): floats of magnitude 2^23 and above are whole already, and so are left as
    they are, as are NaN and infinities. */
inline float floorOf(float x) noexcept
{
    if (! (std::abs(x) < 8388608.0f))
        return x;
    float const truncated = static_cast<float>(static_cast<std::int32_t>(x));
    return truncated > x ? truncated - 1.0f : truncated;
}

inline void fill(float* out, std::size_t n, float value) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = value;
}

/** Holds value on out[from, to) when to lies past from; returns where the held stretch ends.
    Nodes that output the latest value of timed events write each stretch this way. */
inline std::size_t holdUntil(float* out, std::size_t from, std::size_t to, float value) noexcept
{
    if (to <= from)
        return from;
    fill(out + from, to - from, value);
    return to;
}

/** Copies input 0 to output 0 (nodes that pass their signal through). */
inline void passFirstInput(BlockContext<float> const& ctx) noexcept
{
    if (ctx.numOutputChannels == 0 || ctx.numInputChannels == 0)
        return;
    std::memcpy(ctx.outputData[0], ctx.inputData[0], ctx.numSamples * sizeof(float));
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

/** Stores a text property that the audio thread reads as one of a few choices (`choose` maps
    any text, unknown ones included, to a choice); 5 when the value is not a string. */
template <typename Choice, typename Chooser>
int storeChoice(js::Value const& value, std::atomic<Choice>& destination, Chooser choose)
{
    if (! value.isString())
        return ReturnCode::InvalidPropertyType;
    destination.store(choose(value.getString()));
    return ReturnCode::Ok;
}

/**
    Resolves a `path` property to the shared audio buffer of that name and hands it to the
    audio thread: 5 when the value is not a string, 6 when no such buffer exists.
*/
inline int publishAudioBuffer(js::Value const& path, SharedResourceMap const& resources,
                              AudioThreadHandoff<AudioBufferResource>& destination)
{
    if (! path.isString())
        return ReturnCode::InvalidPropertyType;
    auto buffer = std::dynamic_pointer_cast<AudioBufferResource const>(resources.get(path.getString()));
    if (buffer == nullptr)
        return ReturnCode::InvalidPropertyValue;
    destination.publish(std::move(buffer));
    return ReturnCode::Ok;
}

/** An event payload with the node's `name` property as "source" when it has one. */
inline js::Value payloadWithSource(GraphNode<float> const& node, js::Object payload)
{
    auto const& props = node.getProperties();
    if (auto name = props.find("name"); name != props.end())
        payload.insert_or_assign("source", name->second);
    return js::Value(std::move(payload));
}

/** A number truncated toward zero into an integer type, saturating at the type's limits (NaN gives 0):
    a plain cast of an out-of-range double is undefined. */
template <typename Integer>
Integer truncatedTo(double number) noexcept
{
    if (std::isnan(number))
        return 0;
    auto const truncated = std::trunc(number);
    if (truncated <= static_cast<double>(std::numeric_limits<Integer>::min()))
        return std::numeric_limits<Integer>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::numeric_limits<Integer>::max();
    return static_cast<Integer>(truncated);
}

/** The low 32 bits of a number truncated to a 64-bit integer, so -1 gives 2^32 - 1 and 2^32 + 1
    gives 1; NaN and numbers beyond the 64-bit range give 0. */
inline std::uint32_t lowBitsOf(double number) noexcept
{
    if (! (std::abs(number) < 9223372036854775808.0))
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(number)));
}

/** Stores a number property that must be finite and not negative: 5 when the value is not a
    number, 6 when it is negative, infinite or NaN. Integer destinations take it truncated. */
template <typename T>
int storeNonNegativeNumber(js::Value const& value, std::atomic<T>& destination) noexcept
{
    if (! value.isNumber())
        return ReturnCode::InvalidPropertyType;
    auto const number = value.getNumber();
    if (! (number >= 0.0) || ! std::isfinite(number))
        return ReturnCode::InvalidPropertyValue;
    if constexpr (std::is_integral_v<T>)
        destination.store(truncatedTo<T>(number));
    else
        destination.store(static_cast<T>(number));
    return ReturnCode::Ok;
}

} // namespace elem::nodes
