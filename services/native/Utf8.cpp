/*
 * Checks, repairs, trims and lower-cases UTF-8 text. Every public function walks the text with
 * checkSequence, which reads one sequence at the front and reports its length, whether it is well
 * formed, whether the text ended inside it, and its code point. findError stops at the first bad
 * sequence, while decodeLossy and toLower replace each bad one with U+FFFD and go on.
 * appendCodePoint writes code points back as UTF-8, and lowerCase maps them through a C.UTF-8
 * locale made once per process.
 */
#include "services/native/Utf8.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace revura::services::utf8
{
namespace
{
constexpr char32_t replacementCharacter = 0xFFFD;

// The length of the well-formed sequence at the start of bytes (0 when the text ends inside it),
// or the negated length of the maximal ill-formed subpart when the sequence is invalid.
struct SequenceCheck
{
    // Bytes consumed: the whole sequence when valid, otherwise the bytes read before the fault, at
    // least 1 in every return.
    std::size_t length = 0;
    bool valid = false;
    // Set only when the text ends before the sequence does; findError then reports an error
    // without a length.
    bool incomplete = false;
    // Zero unless the sequence is valid.
    char32_t codePoint = 0;
};

// bytes must hold at least one byte, since byte(0) is read without a check.
SequenceCheck checkSequence (std::string_view bytes)
{
    const auto byte = [&] (std::size_t i) { return static_cast<unsigned char> (bytes[i]); };
    const auto first = byte (0);

    if (first < 0x80)
        return { 1, true, false, first };

    std::size_t width = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t value = 0;
    // The second-byte bounds are narrowed per lead byte. E0 needs A0..BF and F0 needs 90..BF,
    // which rejects overlong forms. ED stops at 9F, which rejects surrogates. F4 stops at 8F,
    // which rejects values past U+10FFFF. Leads C0, C1, F5..FF and lone continuation bytes fall to
    // the one-byte fault.
    if (first >= 0xC2 && first <= 0xDF) { width = 2; value = first & 0x1F; }
    else if (first == 0xE0) { width = 3; low = 0xA0; value = first & 0x0F; }
    else if (first >= 0xE1 && first <= 0xEC) { width = 3; value = first & 0x0F; }
    else if (first == 0xED) { width = 3; high = 0x9F; value = first & 0x0F; }
    else if (first >= 0xEE && first <= 0xEF) { width = 3; value = first & 0x0F; }
    else if (first == 0xF0) { width = 4; low = 0x90; value = first & 0x07; }
    else if (first >= 0xF1 && first <= 0xF3) { width = 4; value = first & 0x07; }
    else if (first == 0xF4) { width = 4; high = 0x8F; value = first & 0x07; }
    else
        return { 1, false, false, 0 };

    for (std::size_t i = 1; i < width; ++i)
    {
        // The text ends inside the sequence: incomplete, with the i bytes read so far.
        if (i >= bytes.size())
            return { i, false, true, 0 };
        const auto next = byte (i);
        const auto lower = i == 1 ? low : static_cast<unsigned char> (0x80);
        const auto upper = i == 1 ? high : static_cast<unsigned char> (0xBF);
        // Returning i leaves the offending byte unconsumed, so the next pass starts at it: E2 41
        // gives a 1-byte fault, then 'A'.
        if (next < lower || next > upper)
            return { i, false, false, 0 };
        // For E2 82 AC: 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    return { width, true, false, value };
}

// Encodes c in the fewest bytes; for 0xFFFD the result is EF BF BD.
void appendCodePoint (std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char> (c);
    else if (c < 0x800)
    {
        out += static_cast<char> (0xC0 | (c >> 6));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char> (0xE0 | (c >> 12));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char> (0xF0 | (c >> 18));
        out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char> (0x80 | (c & 0x3F));
    }
}

// The fixed set of code points that Unicode gives the White_Space property.
bool isWhiteSpace (char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// The start of the code point that ends at end (text is valid UTF-8).
std::size_t previousStart (std::string_view text, std::size_t end)
{
    // end must be above 0. The loop steps back over continuation bytes (10xxxxxx) and stops at
    // index 0 at the latest.
    auto start = end - 1;
    while (start > 0 && (static_cast<unsigned char> (text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

// ASCII is mapped directly, so it never depends on the locale.
char32_t lowerCase (char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;

    // The C.UTF-8 locale carries the Unicode case tables whatever the process's locale is.
    static const locale_t utf8Locale = newlocale (LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t> (nullptr));
    // Without a C.UTF-8 locale on the system, non-ASCII code points come back unchanged. The
    // static is created once and is thread-safe to initialise.
    if (utf8Locale == static_cast<locale_t> (nullptr))
        return c;
    return static_cast<char32_t> (towlower_l (static_cast<wint_t> (c), utf8Locale));
}
} // namespace

std::string Utf8Error::describe() const
{
    // A set length means a bad sequence; none means the text ended inside one. For 61 E2 82 the
    // result is "incomplete utf-8 byte sequence from index 1".
    if (errorLength)
        return "invalid utf-8 sequence of " + std::to_string (*errorLength) + " bytes from index " + std::to_string (validUpTo);
    return "incomplete utf-8 byte sequence from index " + std::to_string (validUpTo);
}

std::optional<Utf8Error> findError (std::string_view bytes)
{
    std::size_t index = 0;
    while (index < bytes.size())
    {
        const auto check = checkSequence (bytes.substr (index));
        if (! check.valid)
        {
            // Only when the text ends inside the sequence, so that case has no length.
            if (check.incomplete)
                return Utf8Error { index, std::nullopt };
            return Utf8Error { index, check.length };
        }
        index += check.length;
    }
    return std::nullopt;
}

std::string decodeLossy (std::string_view bytes)
{
    std::string out;
    out.reserve (bytes.size());
    std::size_t index = 0;
    while (index < bytes.size())
    {
        const auto check = checkSequence (bytes.substr (index));
        // E2 41 becomes EF BF BD 41. A trailing E2 82 is consumed as one 2-byte check and yields a
        // single U+FFFD.
        if (check.valid)
            out.append (bytes.substr (index, check.length));
        else
            appendCodePoint (out, replacementCharacter);
        index += check.length;
    }
    return out;
}

std::string_view trimWhiteSpace (std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size())
    {
        const auto check = checkSequence (text.substr (begin));
        // An invalid sequence also stops the trim, so bad bytes are never cut off.
        if (! check.valid || ! isWhiteSpace (check.codePoint))
            break;
        begin += check.length;
    }

    auto end = text.size();
    while (end > begin)
    {
        // Checks the last sequence before end in isolation; this relies on text being valid UTF-8.
        const auto start = previousStart (text, end);
        const auto check = checkSequence (text.substr (start, end - start));
        if (! check.valid || ! isWhiteSpace (check.codePoint))
            break;
        end = start;
    }
    return text.substr (begin, end - begin);
}

std::string toLower (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    std::size_t index = 0;
    while (index < text.size())
    {
        const auto check = checkSequence (text.substr (index));
        if (check.valid)
            appendCodePoint (out, lowerCase (check.codePoint));
        else
            appendCodePoint (out, replacementCharacter);
        index += std::max<std::size_t> (check.length, 1);
    }
    return out;
}

} // namespace revura::services::utf8
