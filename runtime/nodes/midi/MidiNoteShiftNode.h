#pragma once

#include "MidiMessages.h"
#include "NodeSupport.h"

namespace elem
{

/** "midinoteshift": adds `steps` to data1 of every MIDI record, whatever its status (a
    controller's number shifts too), limited to 0..127. Writes no audio. */
template <typename FloatType>
class MidiNoteShiftNode : public GraphNode<FloatType>
{
public:
    using GraphNode<FloatType>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "steps")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            steps.store(nodes::truncatedTo<std::int32_t>(value.getNumber()));
        }
        return GraphNode<FloatType>::setProperty(key, value);
    }

    void process(BlockContext<FloatType> const& ctx) override
    {
        auto const shift = static_cast<std::int64_t>(steps.load());
        for (auto const& event : *ctx.inputEvents)
            if (auto const* m = event.template get<MidiEvent>())
            {
                auto const note = std::clamp<std::int64_t>(m->data1 + shift, 0, 127);
                ctx.outputEvents->push_back(BlockEvent(event.time, MidiEvent {m->status, static_cast<std::uint8_t>(note), m->data2}));
            }
    }

private:
    std::atomic<std::int32_t> steps {0};
};

} // namespace elem
