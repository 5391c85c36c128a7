#pragma once

#include "MidiMessages.h"
#include "NodeSupport.h"

namespace elem
{

/** "midinoteunpack": follows the notes of one MIDI channel (`channel`, default any) and writes
    their frequency to output 0 and velocity (0..1, 0 after the note-off) to output 1 when the
    graph reads it, both sample-accurately. With "midinoteallocate" upstream the channel is a
    voice index. The values persist across blocks; reset() keeps them. */
template <typename FloatType>
class MidiNoteUnpackNode : public GraphNode<FloatType>
{
public:
    using GraphNode<FloatType>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "channel")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            channel.store(std::max(nodes::truncatedTo<std::int32_t>(value.getNumber()), 0));
        }
        return GraphNode<FloatType>::setProperty(key, value);
    }

    std::size_t outputCount(std::size_t) const override { return 2; } // frequency, velocity

    void process(BlockContext<FloatType> const& ctx) override
    {
        auto const wanted = channel.load();
        auto const n = ctx.numSamples;
        std::size_t position = 0;
        for (auto const& event : *ctx.inputEvents)
        {
            auto const* m = event.template get<MidiEvent>();
            if (m == nullptr || event.time >= static_cast<std::int64_t>(n))
                continue;
            if (wanted >= 0 && midi::channelOf(*m) != wanted)
                continue;
            bool const on = midi::isNoteOn(*m), off = midi::isNoteOff(*m), allOff = midi::isAllNotesOff(*m);
            if (! (on || off || allOff))
                continue;

            position = holdUntil(ctx, position, static_cast<std::size_t>(std::max<std::int64_t>(event.time, 0)));
            if (on || off)
                frequency = midi::noteFrequency(m->data1);
            velocity = on ? static_cast<float>(m->data2) / 127.0f : 0.0f;
        }
        holdUntil(ctx, position, n);
    }

private:
    std::size_t holdUntil(BlockContext<FloatType> const& ctx, std::size_t from, std::size_t to) const noexcept
    {
        if (ctx.numOutputChannels > 1)
            nodes::holdUntil(ctx.outputData[1], from, to, velocity);
        return nodes::holdUntil(ctx.outputData[0], from, to, frequency);
    }

    std::atomic<std::int32_t> channel {-1};
    float frequency = 0.0f; // audio thread
    float velocity = 0.0f;  // audio thread
};

} // namespace elem
