#pragma once

#include "MidiMessages.h"
#include "NodeSupport.h"

#include <array>

namespace elem
{

/** "midinoteallocate": assigns each note-on to one of `voices` (1..16, default 16) voices and
    writes the voice index into the channel bits of the note's on and off records. A free voice
    released longest ago is taken first; with none free, the oldest note is stolen. Note-offs go
    to the first voice holding that note (none: dropped); controller 123 (all notes off) passes
    through and frees every voice; other records are dropped. Writes no audio.
    Voice slots persist for the node's life; reset() keeps them. */
template <typename FloatType>
class MidiNoteAllocateNode : public GraphNode<FloatType>
{
public:
    static constexpr std::size_t maxVoices = 16;

    using GraphNode<FloatType>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "voices")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            voiceCount.store(static_cast<std::uint64_t>(std::clamp(nodes::truncatedTo<std::int64_t>(value.getNumber()),
                                                                    std::int64_t {1}, std::int64_t {maxVoices})));
        }
        return GraphNode<FloatType>::setProperty(key, value);
    }

    void process(BlockContext<FloatType> const& ctx) override
    {
        auto const count = static_cast<std::size_t>(voiceCount.load());
        for (auto const& event : *ctx.inputEvents)
        {
            auto const* m = event.template get<MidiEvent>();
            if (m == nullptr)
                continue;
            auto const now = event.time + sampleCounter;

            if (midi::isNoteOn(*m))
            {
                auto const v = chooseVoice(count);
                voices[v] = {m->data1, now};
                ctx.outputEvents->push_back(BlockEvent(event.time, MidiEvent {static_cast<std::uint8_t>(0x90 | v), m->data1, m->data2}));
            }
            else if (midi::isNoteOff(*m))
            {
                for (std::size_t v = 0; v < maxVoices; ++v)
                    if (voices[v].note == m->data1)
                    {
                        voices[v] = {freeNote, now};
                        ctx.outputEvents->push_back(BlockEvent(
                            event.time, MidiEvent {static_cast<std::uint8_t>((m->status & 0xF0) | v), m->data1, m->data2}));
                        break;
                    }
            }
            else if (midi::isAllNotesOff(*m))
            {
                ctx.outputEvents->push_back(event);
                for (auto& voice : voices)
                    voice = {freeNote, now};
            }
        }
        sampleCounter += static_cast<std::int64_t>(ctx.numSamples);
    }

private:
    static constexpr std::int32_t freeNote = -1;

    struct Voice
    {
        std::int32_t note = freeNote;
        std::int64_t time = 0; // when the voice was last taken or freed, in samples since creation
    };

    /** The free voice released longest ago, else the oldest note; ties to the lowest index. */
    std::size_t chooseVoice(std::size_t count) const noexcept
    {
        std::size_t best = maxVoices;
        for (std::size_t v = 0; v < count; ++v)
            if (voices[v].note == freeNote && (best == maxVoices || voices[v].time < voices[best].time))
                best = v;
        if (best != maxVoices)
            return best;
        best = 0;
        for (std::size_t v = 1; v < count; ++v)
            if (voices[v].time < voices[best].time)
                best = v;
        return best;
    }

    std::atomic<std::uint64_t> voiceCount {maxVoices};
    std::array<Voice, maxVoices> voices {}; // audio thread
    std::int64_t sampleCounter = 0;        // audio thread
};

} // namespace elem
