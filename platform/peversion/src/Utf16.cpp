/*
 * Converts UTF-16 text to UTF-8 and builds UTF-16 strings from little-endian byte buffers. A high
 * surrogate followed by a low one becomes one code point. Any other surrogate becomes U+FFFD, so
 * no surrogate reaches the output.
 */
#include "revura/peversion/Utf16.h"

namespace revura::peversion
{

std::string utf16ToUtf8Lossy (std::u16string_view text)
{
    std::string utf8;
    // One byte per unit is a lower bound: ASCII text fits exactly, and other text grows the string
    // as needed.
    utf8.reserve (text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t codePoint = text[i];
        // The pre-increment consumes the low surrogate. For example, D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            codePoint = 0xFFFD;

        if (codePoint < 0x80)
        {
            utf8 += static_cast<char> (codePoint);
        }
        else if (codePoint < 0x800)
        {
            utf8 += static_cast<char> (0xC0 | (codePoint >> 6));
            utf8 += static_cast<char> (0x80 | (codePoint & 0x3F));
        }
        else if (codePoint < 0x10000)
        {
            utf8 += static_cast<char> (0xE0 | (codePoint >> 12));
            utf8 += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3F));
            utf8 += static_cast<char> (0x80 | (codePoint & 0x3F));
        }
        else
        {
            utf8 += static_cast<char> (0xF0 | (codePoint >> 18));
            utf8 += static_cast<char> (0x80 | ((codePoint >> 12) & 0x3F));
            utf8 += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3F));
            utf8 += static_cast<char> (0x80 | (codePoint & 0x3F));
        }
    }
    return utf8;
}

std::u16string utf16FromLittleEndian (std::span<const std::uint8_t> bytes)
{
    // An odd byte count rounds down, so a trailing single byte is ignored.
    std::u16string units (bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t> (bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return units;
}

} // namespace revura::peversion
