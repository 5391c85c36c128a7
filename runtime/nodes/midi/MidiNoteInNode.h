#pragma once

#include "MidiMessages.h"
#include "NodeSupport.h"

namespace elem
{

/** "midinotein": brings the MIDI of its input list (the host's, at a leaf) into the graph,
    time and bytes unchanged. Writes no audio. */
template <typename FloatType>
class MidiNoteInNode : public GraphNode<FloatType>
{
public:
    using GraphNode<FloatType>::GraphNode;

    void process(BlockContext<FloatType> const& ctx) override
    {
        for (auto const& event : *ctx.inputEvents)
            if (event.template is<MidiEvent>())
                ctx.outputEvents->push_back(event);
    }
};

} // namespace elem
