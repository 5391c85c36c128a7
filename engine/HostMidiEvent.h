#pragma once

#include <cstdint>

namespace revura
{

/** One short MIDI message of a host block: its bytes (0 where the message has none) and its
    sample offset within that block. Plain data, copied whole between threads. */
struct HostMidiEvent
{
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::int32_t samplePosition = 0;
};

} // namespace revura
