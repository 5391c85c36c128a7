/*
 * Turns parameter-value records into a held signal: setProperty stores the wanted id atomically,
 * and process reads it once per block. Each matching record ends the previous value at its time
 * and starts its own, and the last value carries into later blocks.
 */
#pragma once

#include "NodeSupport.h"

namespace elem
{

/** "param": outputs the value of the last parameter-value record whose id equals `index`
    (a whole number from 0; negative: code 6), sample-accurately; 0 until one arrives. */
template <typename FloatType>
class ParameterValueNode : public GraphNode<FloatType>
{
public:
    using GraphNode<FloatType>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "index")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            // Checked before truncation, so -0.5 is refused with code 6 rather than becoming id 0.
            if (value.getNumber() < 0.0)
                return ReturnCode::InvalidPropertyValue;
            // Fractions are cut off: 2.7 selects id 2.
            index.store(nodes::truncatedTo<std::uint64_t>(value.getNumber()));
        }
        return GraphNode<FloatType>::setProperty(key, value);
    }

    void process(BlockContext<FloatType> const& ctx) override
    {
        auto const wanted = index.load();
        auto const n = ctx.numSamples;
        float* out = ctx.outputData[0];
        std::size_t position = 0;
        for (auto const& event : *ctx.inputEvents)
        {
            auto const* p = event.template get<ParamValueEvent>();
            if (p == nullptr || p->id != wanted)
                continue;
            // With n = 64, a record at time 70 leaves the whole block at the old value, and its
            // value starts the next block. A negative time takes effect at sample 0.
            auto const until = std::clamp<std::int64_t>(event.time, 0, static_cast<std::int64_t>(n));
            position = nodes::holdUntil(out, position, static_cast<std::size_t>(until), current);
            current = p->value;
        }
        // Fills from the last matching record to the block's end with the newest value.
        nodes::holdUntil(out, position, n, current);
    }

private:
    std::atomic<std::uint64_t> index {0};
    float current = 0.0f; // audio thread
};

} // namespace elem
