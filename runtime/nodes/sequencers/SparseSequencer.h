#pragma once

#include "SequenceEvents.h"

#include <optional>

namespace elem::nodes
{

/**
    "sparseq": a sparse sequence ([{value, tickTime}], whole ticks) on a tick clock counted by
    the rising edges (any increase) of input 0. The first edge goes to tick `offset`, each
    later one a tick further; a rising edge of input 1 rewinds the count, so that the next edge
    goes to tick `offset` + 1 (or to `offset` when the edges coincide). The output holds the
    value of the latest entry at or before the current tick, looked up on every edge and when
    a `seq` or `loop` arrives; before the first edge that is the tick before `offset`.

    `loop` [start, end] wraps ticks at or past end back into [start, end); a loop with a
    negative bound or with end <= start never wraps, and null or false (or an array of fewer
    than two numbers) means none. With `follow` a new loop waits until the running one wraps.
    With `interpolate` 1 the output moves towards the next entry in steps of one tick's share,
    and with `tickInterval` (seconds per tick) also within a tick as the time since the last
    edge approaches the interval.

    Properties: `seq` (see decodeTimedValues), `offset` and `tickInterval` numbers >= 0,
    `loop` null, false or an array (5 for true and other kinds), `follow` a boolean,
    `interpolate` a number.

    Threads: properties on the message thread (the sequence and loop through hand-offs, the
    rest as atomics); process on the audio thread owns the tick.
*/
class SparseSequencer : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        int code = ReturnCode::Ok;
        if (key == "offset")
            code = storeOffset(value);
        else if (key == "tickInterval")
            code = storeNonNegativeNumber(value, tickInterval);
        else if (key == "loop")
            code = storeLoop(value);
        else if (key == "follow")
            code = storeBool(value, follow);
        else
            code = sequence.set(key, value);
        if (code != ReturnCode::Ok)
            return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        float* out = ctx.outputData[0];
        auto const first = offset.load(std::memory_order_relaxed);
        auto t = tick(first);

        auto const* entries = sequence.currentEntries();
        auto const* requestedLoop = loops.current();
        bool const newEntries = entries != followedEntries;
        bool const newLoop = requestedLoop != followedLoop;
        followedEntries = entries;
        followedLoop = requestedLoop;
        if (newLoop)
            pendingLoop = *requestedLoop;
        if ((newEntries || newLoop) && entries != nullptr)
            held = lookup(*entries, t);
        if (pendingLoop && (! activeLoop.isSet() || ! follow.load(std::memory_order_relaxed)))
        {
            activeLoop = *pendingLoop;
            pendingLoop.reset();
            t = tick(first);
        }

        if (ctx.numInputChannels == 0 || entries == nullptr)
        {
            fill(out, ctx.numSamples, 0.0f);
            return;
        }

        bool const interpolating = sequence.interpolates();
        auto const framesPerTick = tickInterval.load(std::memory_order_relaxed) * getSampleRate();
        float const* trigger = ctx.inputData[0];
        float const* reset = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            ++framesSinceEdge;
            bool const triggered = triggerEdges(trigger[i]) == TriggerEdges::Edge::Rising;
            bool const rewound = reset != nullptr && resetEdges(reset[i]) == TriggerEdges::Edge::Rising;
            if (rewound)
                edgeCount = 0;
            if (triggered)
            {
                edgeCount = rewound ? 0 : wrappingAdd(edgeCount, 1);
                framesSinceEdge = 0;
                t = tick(first);
                held = lookup(*entries, t);
            }
            out[i] = heldValue(*entries, t, interpolating, framesPerTick);
        }
    }

private:
    /** Ticks at or past end wrap back to start; (-1, -1) is no loop. */
    struct Loop
    {
        std::int32_t start = -1;
        std::int32_t end = -1;
        bool isSet() const noexcept { return start != -1 || end != -1; }
    };

    static std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) noexcept
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    }

    static std::int32_t wrappingSubtract(std::int32_t a, std::int32_t b) noexcept
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
    }

    /** a % b as C computes it, for b != 0 (and without the one quotient that overflows). */
    static std::int32_t remainder(std::int32_t a, std::int32_t b) noexcept
    {
        return b == -1 ? 0 : a % b;
    }

    int storeOffset(js::Value const& value)
    {
        if (! value.isNumber())
            return ReturnCode::InvalidPropertyType;
        if (! (value.getNumber() >= 0.0))
            return ReturnCode::InvalidPropertyValue;
        // The tick clock counts in 32 bits: a larger offset keeps its low bits.
        offset.store(static_cast<std::int32_t>(truncatedTo<std::int64_t>(value.getNumber())));
        return ReturnCode::Ok;
    }

    int storeLoop(js::Value const& value)
    {
        Loop loop;
        if (value.isBool() && value.getBool())
            return ReturnCode::InvalidPropertyType;
        if (value.isArray())
        {
            auto const& range = value.getArray();
            if (range.size() >= 2)
            {
                if (! range[0].isNumber() || ! range[1].isNumber())
                    return ReturnCode::InvalidPropertyType;
                loop = {static_cast<std::int32_t>(truncatedTo<std::int64_t>(range[0].getNumber())),
                        static_cast<std::int32_t>(truncatedTo<std::int64_t>(range[1].getNumber()))};
            }
        }
        else if (! value.isNull() && ! value.isBool())
            return ReturnCode::InvalidPropertyType;
        loops.publish(std::make_shared<Loop>(loop));
        return ReturnCode::Ok;
    }

    /** The current tick, wrapped into the active loop (taking up a pending loop on the wrap). */
    std::int32_t tick(std::int32_t first) noexcept
    {
        auto t = wrappingAdd(first, edgeCount);
        auto const old = activeLoop;
        if (! (old.start > -1 && old.end > -1 && t >= old.end && old.end - old.start > 0))
            return t;
        if (pendingLoop)
        {
            activeLoop = *pendingLoop;
            pendingLoop.reset();
            auto const span = wrappingSubtract(activeLoop.end, activeLoop.start);
            if (! activeLoop.isSet() || span == 0)
                return t;
            t = wrappingAdd(activeLoop.start, remainder(wrappingSubtract(t, old.end), span));
        }
        else
            t = old.start + (t - old.end) % (old.end - old.start);
        edgeCount = wrappingSubtract(t, first);
        return t;
    }

    /** Index of the entry in effect at tick t, or -1 for none. */
    static std::ptrdiff_t lookup(TimedValues const& entries, std::int32_t t) noexcept
    {
        auto const index = lastEntryAtOrBefore(entries, static_cast<double>(t));
        if (index < 0 && ! entries.empty() && entries.front().time == 0.0)
            return 0;
        return index;
    }

    float heldValue(TimedValues const& entries, std::int32_t t, bool interpolating, double framesPerTick) const noexcept
    {
        if (held < 0 || static_cast<std::size_t>(held) >= entries.size())
            return 0.0f;
        auto const& left = entries[static_cast<std::size_t>(held)];
        auto const nextIndex = static_cast<std::size_t>(held) + 1;
        if (! interpolating || nextIndex >= entries.size())
            return left.value;
        auto const& right = entries[nextIndex];
        auto const span = right.time - left.time;
        auto fraction = std::max(0.0, static_cast<double>(t) - left.time) / span;
        if (framesPerTick > 0.0)
            fraction += (std::min(static_cast<double>(framesSinceEdge), framesPerTick) / framesPerTick) / span;
        return static_cast<float>(static_cast<double>(left.value) + fraction * static_cast<double>(right.value - left.value));
    }

    SparseSequence sequence {"tickTime", TimeUnit::WholeTicks};
    AudioThreadHandoff<Loop> loops;
    std::atomic<std::int32_t> offset {0};
    std::atomic<double> tickInterval {0.0};
    std::atomic<bool> follow {false};

    // Audio thread.
    TimedValues const* followedEntries = nullptr;
    Loop const* followedLoop = nullptr;
    TriggerEdges triggerEdges;
    TriggerEdges resetEdges;
    Loop activeLoop;
    std::optional<Loop> pendingLoop;
    std::int32_t edgeCount = -1;
    std::size_t framesSinceEdge = 0;
    std::ptrdiff_t held = -1;
};

} // namespace elem::nodes
