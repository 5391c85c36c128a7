#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dedivu_updater
{

/** A semantic version: MAJOR.MINOR.PATCH with optional pre-release and build parts.

    Parsing is strict: no leading "v", no blanks, exactly three numeric components without
    leading zeros. Ordering follows semantic-version precedence (a pre-release sorts before its
    release; build metadata does not take part).
*/
struct SemanticVersion
{
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string preRelease; // empty when none
    std::string build;      // empty when none

    /** The version, or nothing when text is not a semantic version. */
    static std::optional<SemanticVersion> parse (std::string_view text);

    std::strong_ordering operator<=> (const SemanticVersion& other) const;
    bool operator== (const SemanticVersion& other) const { return (*this <=> other) == 0; }

    std::string toString() const;
};

} // namespace dedivu_updater
