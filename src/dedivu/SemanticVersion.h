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
    leading zeros. Ordering is total: semantic-version precedence (a pre-release sorts before its
    release), then build metadata (none lowest; numeric identifiers by value, then more leading
    zeros greater), so a catalogue's 1.0.0+1 counts as newer than a running 1.0.0.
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
