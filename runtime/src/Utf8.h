/*
 * Validates and writes UTF-8. sequenceLength checks one sequence against the well-formed byte
 * ranges, and append encodes one code point into one to four bytes.
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/** UTF-8 helpers shared by the JSON reader and the value printer. */
namespace elem::js::utf8
{

/** Length of the well-formed UTF-8 sequence starting at pos, or 0 when it is malformed. */
inline std::size_t sequenceLength(std::string_view text, std::size_t pos) noexcept
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // pos must be inside text, since the lead byte is read without a bounds check.
    auto const b0 = byte(pos);
    if (b0 < 0x80)
        return 1;

    std::size_t length = 0;
    // The second-byte range narrows after four lead bytes: E0 rejects overlong forms, ED rejects
    // surrogates, F0 rejects overlong forms, and F4 rejects code points above U+10FFFF. For
    // example, E0 9F BF would encode U+07FF in three bytes, so it is rejected.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF)
        length = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        if (b0 == 0xED)
            high = 0x9F; // no surrogates
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    }
    else
        return 0;

    // A sequence cut off by the end of text counts as malformed, so the checks below never read
    // past text.
    if (pos + length > text.size())
        return 0;
    if (byte(pos + 1) < low || byte(pos + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF)
            return 0;
    return length;
}

// The lead byte carries the high bits and each following byte carries six bits. For example,
// U+00E9 gives 0xC0|(0xE9>>6) = C3 and then 0x80|0x29 = A9.
inline void append(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace elem::js::utf8
