/*
 * Writes and reads unsigned integers one byte at a time, least significant byte first, so the wire
 * format does not depend on host byte order or on alignment.
 */
#pragma once

#include <cstdint>

namespace revura::browser::detail
{

template <typename Unsigned>
inline void storeLittleEndian (std::uint8_t* out, Unsigned value) noexcept
{
    for (unsigned i = 0; i < sizeof (Unsigned); ++i)
        out[i] = static_cast<std::uint8_t> (value >> (8 * i));
}

template <typename Unsigned>
inline Unsigned loadLittleEndian (const std::uint8_t* in) noexcept
{
    Unsigned value = 0;
    for (unsigned i = 0; i < sizeof (Unsigned); ++i)
        value |= static_cast<Unsigned> (in[i]) << (8 * i);
    return value;
}

} // namespace revura::browser::detail
