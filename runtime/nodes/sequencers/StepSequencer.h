#pragma once

#include "SequenceEvents.h"

namespace elem::nodes
{

/**
    "seq" and "seq2": step through the numbers of `seq` on each rising edge of input 0. "seq"
    outputs the current step and then moves on; "seq2" moves on first, so its first edge after a
    start or reset yields the step after `offset`. While input 0 is low the output is 0, or the
    last step with `hold`. With `loop` (the default) the steps wrap around; without it they stop
    at the last one. A rising edge of input 1 returns to step `offset`.

    Properties: `seq` an array of numbers (5 otherwise), `offset` a number >= 0 (6 when
    negative), `hold` and `loop` booleans.
*/
template <bool advanceBeforeOutput>
class StepSequencer : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "seq")
        {
            if (! value.isArray())
                return ReturnCode::InvalidPropertyType;
            auto steps = std::make_shared<std::vector<float>>();
            steps->reserve(value.getArray().size());
            for (auto const& step : value.getArray())
            {
                if (! step.isNumber())
                    return ReturnCode::InvalidPropertyType;
                steps->push_back(static_cast<float>(step.getNumber()));
            }
            sequence.publish(std::move(steps));
        }
        else if (key == "offset")
        {
            if (auto const code = storeNonNegativeNumber(value, offset); code != ReturnCode::Ok)
                return code;
        }
        else if (key == "hold")
        {
            if (auto const code = storeBool(value, hold); code != ReturnCode::Ok)
                return code;
        }
        else if (key == "loop")
        {
            if (auto const code = storeBool(value, loop); code != ReturnCode::Ok)
                return code;
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        float* out = ctx.outputData[0];
        auto const* steps = sequence.current();
        if (steps == nullptr || steps->empty() || ctx.numInputChannels == 0)
        {
            fill(out, ctx.numSamples, 0.0f);
            return;
        }
        auto const count = steps->size();
        auto const first = std::min(offset.load(std::memory_order_relaxed), count - 1);
        bool const holding = hold.load(std::memory_order_relaxed);
        bool const looping = loop.load(std::memory_order_relaxed);
        float const* trigger = ctx.inputData[0];
        float const* reset = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        if (! started)
        {
            index = first;
            started = true;
        }

        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (reset != nullptr && resetEdge(reset[i]))
                index = first;
            index = std::min(index, count - 1);
            bool const high = isHigh(trigger[i]);
            if (triggerEdge(trigger[i]))
            {
                if constexpr (advanceBeforeOutput)
                {
                    index = nextIndex(index, count, looping);
                    value = (*steps)[index];
                }
                else
                {
                    value = (*steps)[index];
                    index = nextIndex(index, count, looping);
                }
            }
            out[i] = high || holding ? value : 0.0f;
        }
    }

private:
    static std::size_t nextIndex(std::size_t index, std::size_t count, bool looping) noexcept
    {
        if (index + 1 < count)
            return index + 1;
        return looping ? 0 : count - 1;
    }

    AudioThreadHandoff<std::vector<float>> sequence;
    std::atomic<std::size_t> offset {0};
    std::atomic<bool> hold {false};
    std::atomic<bool> loop {true};

    // Audio thread.
    RisingEdge triggerEdge;
    RisingEdge resetEdge;
    std::size_t index = 0;
    float value = 0.0f;
    bool started = false;
};

} // namespace elem::nodes
