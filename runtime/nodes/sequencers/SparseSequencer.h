#pragma once

#include "SequenceEvents.h"

namespace elem::nodes
{

/**
    "sparseq": a sparse sequence on a tick clock. Each rising edge of input 0 is one tick (the
    first is tick `offset`); the output holds the value of the latest entry of `seq`
    ([{value, tickTime}]) at or before the current tick, 0 before the first. `loop` [start, end]
    wraps ticks from end back to start; `loop: true` wraps after the last entry. With
    `interpolate` and `tickInterval` (frames between ticks) the output glides towards the next
    entry as the frames since the last tick approach the interval. A rising edge of input 1
    returns to tick `offset`.

    Properties: `seq` (5 for a wrong kind, 6 for entries without numbers), `offset` >= 0,
    `loop` [start, end] with 0 <= start < end (6 otherwise) or a boolean, `interpolate` a number
    or boolean, `tickInterval` >= 0.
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
        auto const interval = tickInterval.load(std::memory_order_relaxed);
        bool const gliding = sequence.interpolates() && interval > 0.0;
        auto const [loopStart, loopEnd] = loopRange(*entries);

        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (reset != nullptr && resetEdge(reset[i]))
            {
                tick = first;
                ticking = true;
                framesSinceTick = 0.0;
            }
            if (triggerEdge(trigger[i]))
            {
                tick = ticking ? tick + 1.0 : first;
                ticking = true;
                framesSinceTick = 0.0;
                if (loopEnd > loopStart && tick >= loopEnd)
                    tick = loopStart + std::fmod(tick - loopStart, loopEnd - loopStart);
            }
            if (! ticking)
            {
                out[i] = 0.0f;
                continue;
            }
            auto const position = gliding ? tick + std::min(framesSinceTick / interval, 1.0) : tick;
            out[i] = valueAt(*entries, position, gliding);
            framesSinceTick += 1.0;
        }
    }

private:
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

    /** The tick range to wrap in, empty when not looping. */
    std::pair<double, double> loopRange(TimedValues const& entries) const noexcept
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

    // Audio thread.
    RisingEdge triggerEdge;
    RisingEdge resetEdge;
    double tick = 0.0;
    double framesSinceTick = 0.0;
    bool ticking = false;
};

} // namespace elem::nodes
