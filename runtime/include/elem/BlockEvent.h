#pragma once

#include <cstdint>
#include <variant>

namespace elem
{

/** A short MIDI message: status byte and two data bytes (0 where the message has none). */
struct MidiEvent
{
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

/** A parameter change addressed by parameter id. */
struct ParamValueEvent
{
    std::uint64_t id = 0;
    float value = 0.0f;
};

/**
    One timed event of a block: a sample offset from the start of the current chunk and a
    payload that is one of the known payload types. Nodes ask the payload's type with is<T>()
    and read it with get<T>(); payload types a node does not handle are ignored by it.
*/
class BlockEvent
{
public:
    BlockEvent() = default;

    template <typename Payload>
    BlockEvent(std::int64_t timeInChunk, Payload payloadToHold) : time(timeInChunk), payload(payloadToHold)
    {
    }

    template <typename Payload>
    bool is() const noexcept
    {
        return std::holds_alternative<Payload>(payload);
    }

    /** Null when the payload is of another type. */
    template <typename Payload>
    Payload const* get() const noexcept
    {
        return std::get_if<Payload>(&payload);
    }

    std::int64_t time = 0;

private:
    std::variant<std::monostate, MidiEvent, ParamValueEvent> payload;
};

} // namespace elem
