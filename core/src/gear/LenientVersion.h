#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace revura::gear
{

/** A version as installed files state it: major, minor and patch, compared in that order. */
struct LenientVersion
{
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    auto operator<=> (const LenientVersion&) const = default;
};

/** Never fails: the first three "."-separated pieces, each an unsigned decimal with an optional
    leading "+" (a piece that is not gives 0); fewer than three pieces give 0.0.0.
    "1.2.3.4" -> 1.2.3, "1.2.3-beta" -> 1.2.0, "1..3" -> 1.0.3, "1.2" -> 0.0.0. */
LenientVersion parse_lenient_version (std::string_view text);

} // namespace revura::gear
