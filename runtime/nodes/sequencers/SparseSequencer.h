#pragma once

#include "SequenceEvents.h"

namespace elem::nodes
{

/**
    "sparseq": a sparse sequence on a tick clock. The output holds the value of the latest entry
    of `seq` ([{value, tickTime}]) at or before the current tick (0 before the first entry),
    starting on tick `offset`; every rising edge of input 0 (any increase) after the first moves
    on one tick, to `offset` + the ticks counted. A new `seq` is looked up at once at the
    current tick. `loop` [start, end]
    wraps ticks from end back to start; `loop: true` wraps after the last entry. With `follow`,
    a new loop waits until the running one wraps. With `interpolate` and `tickInterval`
    (seconds between ticks) the output glides towards the next entry as the time since the last
    tick approaches the interval. A rising edge of input 1 only rewinds the count: the output
    stays until the next tick, which is tick `offset` + 1.

    Properties: `seq` (5 for a wrong kind, 6 for entries without numbers), `offset` >= 0,
    `loop` [start, end] with 0 <= start < end (6 otherwise) or a boolean, `interpolate` and
    `follow` a number or boolean, `tickInterval` >= 0.

    Threads: properties on the message thread; process on the audio thread owns the tick.
*/
class SparseSequencer : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        int code = ReturnCode::Ok;
        if (key == "offset" || key == "tickInterval")
            code = storeNonNegativeNumber(value, key == "offset" ? offset : tickInterval);
        else if (key == "loop")
            code = storeLoop(value);
        else if (key == "follow")
            code = storeSwitch(value, follow);
        else
            code = sequence.set(key, value);
        if (code != ReturnCode::Ok)
            return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        float* out = ctx.outputData[0];
        auto const* entries = sequence.currentEntries();
        if (entries == nullptr || entries->empty() || ctx.numInputChannels == 0)
        {
            fill(out, ctx.numSamples, 0.0f);
            return;
        }
        float const* trigger = ctx.inputData[0];
        float const* reset = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        auto const first = offset.load(std::memory_order_relaxed);
        auto const interval = tickInterval.load(std::memory_order_relaxed) * getSampleRate();
        bool const gliding = sequence.interpolates() && interval > 0.0;
        auto const requested = loopRange(*entries);
        bool const following = follow.load(std::memory_order_relaxed);
        if (! following || ! activeLoop.loops())
            activeLoop = requested;

        if (fresh)
            tick = first;
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (reset != nullptr && resetEdges(reset[i]) == TriggerEdges::Edge::Rising)
            {
                count = 0.0;
                fresh = false;
            }
            if (triggerEdges(trigger[i]) == TriggerEdges::Edge::Rising)
            {
                if (! fresh)
                    count += 1.0;
                fresh = false;
                framesSinceTick = 0.0;
                tick = first + count;
                if (activeLoop.loops() && tick >= activeLoop.end)
                {
                    if (following)
                        activeLoop = requested;
                    if (activeLoop.loops() && tick >= activeLoop.end)
                    {
                        tick = activeLoop.start + std::fmod(tick - activeLoop.start, activeLoop.end - activeLoop.start);
                        count = tick - first;
                    }
                }
            }
            auto const position = gliding ? tick + std::min(framesSinceTick / interval, 1.0) : tick;
            out[i] = valueAt(*entries, position, gliding);
            framesSinceTick += 1.0;
        }
    }

private:
    /** Ticks wrap from end back to start; empty when not looping. */
    struct LoopRange
    {
        double start = 0.0;
        double end = 0.0;
        bool loops() const noexcept { return end > start; }
    };

    int storeLoop(js::Value const& value)
    {
        if (value.isBool())
        {
            loopWhole.store(value.getBool());
            loopStartTick.store(0.0);
            loopEndTick.store(0.0);
            return ReturnCode::Ok;
        }
        if (! value.isArray())
            return ReturnCode::InvalidPropertyType;
        auto const& range = value.getArray();
        if (range.size() != 2 || ! range[0].isNumber() || ! range[1].isNumber())
            return ReturnCode::InvalidPropertyValue;
        auto const start = range[0].getNumber();
        auto const end = range[1].getNumber();
        if (! (start >= 0.0 && end > start && std::isfinite(end)))
            return ReturnCode::InvalidPropertyValue;
        loopWhole.store(false);
        loopStartTick.store(start);
        loopEndTick.store(end);
        return ReturnCode::Ok;
    }

    /** The loop the properties ask for. */
    LoopRange loopRange(TimedValues const& entries) const noexcept
    {
        if (loopWhole.load(std::memory_order_relaxed))
            return {0.0, std::floor(entries.back().time) + 1.0};
        return {loopStartTick.load(std::memory_order_relaxed), loopEndTick.load(std::memory_order_relaxed)};
    }

    SparseSequence sequence {"tickTime"};
    std::atomic<double> offset {0.0};
    std::atomic<double> tickInterval {0.0};
    std::atomic<double> loopStartTick {0.0};
    std::atomic<double> loopEndTick {0.0};
    std::atomic<bool> loopWhole {false};
    std::atomic<bool> follow {false};

    // Audio thread.
    TriggerEdges triggerEdges;
    TriggerEdges resetEdges;
    LoopRange activeLoop;
    double count = 0.0;           // ticks since the first edge or the last reset
    double tick = 0.0;            // the tick the output follows: `offset` + count, wrapped into the loop
    double framesSinceTick = 0.0;
    bool fresh = true;            // no edge and no reset yet: the first edge stays on tick `offset`
};

} // namespace elem::nodes
