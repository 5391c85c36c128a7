/*
 * Turns matching MIDI controller messages among a block's events into a stepped output signal.
 * setProperty stores the channel, controller number and normalize flag in atomics. process loads
 * these once per block and skips events that are not controllers, fall at or past the block end,
 * or fail the filters. Before each match it hands holdUntil the event's frame and the previous
 * value. The held value is a member, so it carries into the following blocks.
 */
#pragma once

#include "MidiMessages.h"
#include "NodeSupport.h"

namespace elem
{

/** "midicc": follows a controller (`control` 0..127, default any) on a channel (`channel`,
    default any) and outputs its last value, data2 or data2 / 127 with `normalize`. The value
    persists across blocks; reset() keeps it. */
template <typename FloatType>
class MidiCCNode : public GraphNode<FloatType>
{
public:
    using GraphNode<FloatType>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "channel" || key == "control")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            // Numbers are truncated to int32. A negative channel is stored as 0, and a control is
            // clamped to 0..127. The default −1 (any) therefore exists only until the property is
            // first set.
            auto const number = nodes::truncatedTo<std::int32_t>(value.getNumber());
            if (key == "channel")
                channel.store(std::max(number, 0));
            else
                control.store(std::clamp(number, 0, 127));
        }
        if (key == "normalize")
        {
            if (! value.isBool())
                return ReturnCode::InvalidPropertyType;
            normalize.store(value.getBool());
        }
        // Every key, handled here or not, also goes to the base setProperty.
        return GraphNode<FloatType>::setProperty(key, value);
    }

    void process(BlockContext<FloatType> const& ctx) override
    {
        auto const wantedChannel = channel.load();
        auto const wantedControl = control.load();
        bool const scaled = normalize.load();
        auto const n = ctx.numSamples;
        float* out = ctx.outputData[0];
        std::size_t position = 0;
        for (auto const& event : *ctx.inputEvents)
        {
            auto const* m = event.template get<MidiEvent>();
            // Events at or past the block length are skipped; a negative time is clamped to frame
            // 0 below.
            if (m == nullptr || event.time >= static_cast<std::int64_t>(n) || ! midi::isController(*m))
                continue;
            if ((wantedChannel >= 0 && midi::channelOf(*m) != wantedChannel) || (wantedControl >= 0 && m->data1 != wantedControl))
                continue;
            // The old value covers frames up to the event, and the new value holds from there. For
            // example, data2 = 64 with normalize gives 64/127 ≈ 0.504.
            position = nodes::holdUntil(out, position, static_cast<std::size_t>(std::max<std::int64_t>(event.time, 0)), current);
            current = scaled ? static_cast<float>(m->data2) / 127.0f : static_cast<float>(m->data2);
        }
        // Holds the last value to the end of the block.
        nodes::holdUntil(out, position, n, current);
    }

private:
    // −1 accepts any channel or controller. channelOf yields the low four status bits, 0..15.
    std::atomic<std::int32_t> channel {-1};
    std::atomic<std::int32_t> control {-1};
    std::atomic<bool> normalize {false};
    float current = 0.0f; // audio thread
};

} // namespace elem
