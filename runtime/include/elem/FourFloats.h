#pragma once

#include <cstring>

namespace elem
{

/** Four floats at once (a GCC and Clang vector type): one SSE register, also on the baseline
    x86-64 every build targets. Each lane is worked out exactly as it would be alone. */
using FourFloats = float __attribute__((vector_size(4 * sizeof(float))));

/** Four floats from anywhere (no alignment needed). */
inline FourFloats loadFour(float const* from) noexcept
{
    FourFloats x;
    std::memcpy(&x, from, sizeof x);
    return x;
}

inline void storeFour(float* to, FourFloats x) noexcept
{
    std::memcpy(to, &x, sizeof x);
}

} // namespace elem
