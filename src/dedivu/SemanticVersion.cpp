/*
 * Turns text into a SemanticVersion and orders two of them. parse first strips the build part
 * after the first '+', then the pre-release after the first '-' of what is left, and then needs
 * exactly three canonical numbers, so a '-' inside the build part stays in the build. Ordering
 * compares the three numbers, then pre-release identifiers by semantic-version precedence, then
 * build identifiers. In the build part, numeric identifiers compare by value, with leading zeros
 * as the tie-break. The helpers split on dots and keep empty parts, so stray dots fail validation
 * instead of vanishing.
 */
#include "src/dedivu/SemanticVersion.h"

#include <charconv>
#include <vector>

namespace dedivu_updater
{
namespace
{

bool isDigits (std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Rejects leading zeros such as "01" but takes "0". from_chars reports out of range above 2^64 -
// 1, so "18446744073709551616" gives nothing rather than a wrapped value.
std::optional<std::uint64_t> parseNumber (std::string_view text)
{
    if (! isDigits (text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Keeps empty parts: "a..b" gives ["a", "", "b"] and "" gives [""]. isIdentifier then rejects the
// empty part, so "1.0.0-" and "1.0.0+" do not parse.
std::vector<std::string_view> splitDots (std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;)
    {
        auto dot = text.find ('.');
        parts.push_back (text.substr (0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix (dot + 1);
    }
}

bool isIdentifier (std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
            return false;
    return true;
}

bool isValidDottedIdentifiers (std::string_view text, bool numericMustBeCanonical)
{
    for (auto part : splitDots (text))
    {
        if (! isIdentifier (part))
            return false;
        // Only the pre-release passes true, so "rc.01" is refused there, while a build "01" is
        // kept.
        if (numericMustBeCanonical && isDigits (part) && part.size() > 1 && part.front() == '0')
            return false;
    }
    return true;
}

std::strong_ordering compareIdentifier (std::string_view a, std::string_view b);

std::strong_ordering compareBuildIdentifier (std::string_view a, std::string_view b)
{
    if (isDigits (a) && isDigits (b))
    {
        // All-zero text keeps nothing, because find_first_not_of gives npos and min clamps it to
        // the size. Values of any length compare without overflow. For "10" against "9" the
        // significant sizes are 2 and 1, so 10 is greater; "007" against "7" ties on value and
        // wins by length.
        auto significant = [] (std::string_view t) { return t.substr (std::min (t.find_first_not_of ('0'), t.size())); };
        auto sa = significant (a), sb = significant (b);
        if (sa.size() != sb.size())
            return sa.size() <=> sb.size();
        if (auto c = sa.compare (sb) <=> 0; c != 0)
            return c;
        return a.size() <=> b.size(); // equal values: more leading zeros is greater
    }
    return compareIdentifier (a, b);
}

std::strong_ordering compareIdentifier (std::string_view a, std::string_view b)
{
    // Numeric identifiers reaching here from a pre-release have no leading zeros, so the longer
    // one is larger. A numeric identifier sorts below any alphanumeric one, and two alphanumeric
    // ones compare byte by byte, so "Z" comes before "a".
    const bool aNumeric = isDigits (a), bNumeric = isDigits (b);
    if (aNumeric && bNumeric)
    {
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a.compare (b) <=> 0;
    }
    if (aNumeric != bNumeric)
        return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare (b) <=> 0;
}

template <typename Compare>
std::strong_ordering compareIdentifierLists (std::string_view a, std::string_view b, Compare compare)
{
    // Guards splitDots, which would turn an empty list into one empty identifier; two empty lists
    // are equal. When one list is a prefix of the other, the longer wins: "alpha" < "alpha.1".
    if (a.empty() || b.empty())
        return a.size() <=> b.size();
    auto mine = splitDots (a), theirs = splitDots (b);
    for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i)
        if (auto c = compare (mine[i], theirs[i]); c != 0)
            return c;
    return mine.size() <=> theirs.size();
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse (std::string_view text)
{
    SemanticVersion version;

    if (auto plus = text.find ('+'); plus != std::string_view::npos)
    {
        auto build = text.substr (plus + 1);
        if (! isValidDottedIdentifiers (build, false))
            return std::nullopt;
        version.build = std::string (build);
        text = text.substr (0, plus);
    }

    if (auto dash = text.find ('-'); dash != std::string_view::npos)
    {
        auto pre = text.substr (dash + 1);
        if (! isValidDottedIdentifiers (pre, true))
            return std::nullopt;
        version.preRelease = std::string (pre);
        text = text.substr (0, dash);
    }

    auto parts = splitDots (text);
    if (parts.size() != 3)
        return std::nullopt;

    auto major = parseNumber (parts[0]), minor = parseNumber (parts[1]), patch = parseNumber (parts[2]);
    if (! major || ! minor || ! patch)
        return std::nullopt;

    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering SemanticVersion::operator<=> (const SemanticVersion& other) const
{
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;

    if (preRelease.empty() != other.preRelease.empty())
        return preRelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compareIdentifierLists (preRelease, other.preRelease, compareIdentifier); c != 0)
        return c;

    // Build metadata breaks the remaining ties: none is lower than any.
    if (build.empty() != other.build.empty())
        return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return compareIdentifierLists (build, other.build, compareBuildIdentifier);
}

std::string SemanticVersion::toString() const
{
    // For a parsed version this gives back the parsed text, since the numbers were canonical and
    // both parts were stored as written.
    auto text = std::to_string (major) + "." + std::to_string (minor) + "." + std::to_string (patch);
    if (! preRelease.empty())
        text += "-" + preRelease;
    if (! build.empty())
        text += "+" + build;
    return text;
}

} // namespace dedivu_updater
