#pragma once

#include "SequenceEvents.h"

#include <vector>

namespace elem::nodes
{

/**
    The properties "seq" and "seq2" share: `seq` an array of numbers (5 otherwise; it may be
    empty), `offset` a number >= 0 (6 when negative), `hold` and `loop` booleans (loop on by
    default).

    Threads: set on the message thread; the steps reach the audio thread through a hand-off, the
    rest as atomics.
*/
class StepSequence
{
public:
    using Steps = std::vector<float>;

    /** Message thread: 5 or 6 for a bad value of a key it knows, else Ok (also for other keys). */
    int set(std::string const& key, js::Value const& value)
    {
        if (key == "seq")
        {
            if (! value.isArray())
                return ReturnCode::InvalidPropertyType;
            auto steps = std::make_shared<Steps>();
            steps->reserve(value.getArray().size());
            for (auto const& step : value.getArray())
            {
                if (! step.isNumber())
                    return ReturnCode::InvalidPropertyType;
                steps->push_back(static_cast<float>(step.getNumber()));
            }
            sequence.publish(std::move(steps));
            return ReturnCode::Ok;
        }
        if (key == "offset")
            return storeNonNegativeNumber(value, offset);
        if (key == "hold")
            return storeBool(value, hold);
        if (key == "loop")
            return storeBool(value, loop);
        return ReturnCode::Ok;
    }

    /** Audio thread: the newest steps, or null before the first `seq`. */
    Steps const* currentSteps() noexcept { return sequence.current(); }

    std::size_t firstStep() const noexcept { return offset.load(std::memory_order_relaxed); }
    bool holds() const noexcept { return hold.load(std::memory_order_relaxed); }
    bool loops() const noexcept { return loop.load(std::memory_order_relaxed); }

private:
    AudioThreadHandoff<Steps> sequence;
    std::atomic<std::size_t> offset {0};
    std::atomic<bool> hold {false};
    std::atomic<bool> loop {true};
};

} // namespace elem::nodes
