#pragma once

#include "elem/BlockEvent.h"

#include <cmath>
#include <cstdint>

/** How the MIDI nodes read the short messages they route. */
namespace elem::midi
{

inline int channelOf(MidiEvent const& m) noexcept
{
    return m.status & 0x0F;
}

inline bool isNoteOn(MidiEvent const& m) noexcept
{
    return (m.status & 0xF0) == 0x90 && m.data2 > 0;
}

/** A note-off, or a note-on with velocity 0 (which players send as a note-off). */
inline bool isNoteOff(MidiEvent const& m) noexcept
{
    return (m.status & 0xF0) == 0x80 || ((m.status & 0xF0) == 0x90 && m.data2 == 0);
}

inline bool isController(MidiEvent const& m) noexcept
{
    return (m.status & 0xF0) == 0xB0;
}

inline bool isAllNotesOff(MidiEvent const& m) noexcept
{
    return isController(m) && m.data1 == 123;
}

/** Equal-tempered frequency of a note number, A4 = 69 = 440 Hz, in single precision. */
inline float noteFrequency(int note) noexcept
{
    return 440.0f * std::pow(2.0f, static_cast<float>(note - 69) * 0.083333336f);
}

} // namespace elem::midi
