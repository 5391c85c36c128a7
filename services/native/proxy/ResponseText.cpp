/*
 * Decodes an HTTP response body to UTF-8 using the charset named in its Content-Type. charsetOf
 * walks the header's parameters. decodeResponseText sends UTF-8, a missing charset and unknown
 * charsets to a lossy UTF-8 decode, and everything else through iconv. U+FFFD stands in for bytes
 * that iconv cannot convert.
 */
#include "services/native/proxy/ResponseText.h"

#include "services/native/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iconv.h>

namespace revura::services::proxy
{
namespace
{
std::string lowerAscii (std::string_view text)
{
    std::string out (text);
    std::transform (out.begin(), out.end(), out.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return out;
}

std::string_view trimAscii (std::string_view text)
{
    while (! text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix (1);
    while (! text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix (1);
    return text;
}

std::string convertToUtf8 (std::string_view body, iconv_t converter)
{
    // The UTF-8 bytes of U+FFFD.
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    char buffer[4096];
    auto* input = const_cast<char*> (body.data());
    auto inputLeft = body.size();

    // iconv converts into the 4096-byte buffer one pass at a time, and whatever it produced is
    // kept before its result is looked at.
    while (inputLeft > 0)
    {
        char* output = buffer;
        auto outputLeft = sizeof (buffer);
        const auto result = iconv (converter, &input, &inputLeft, &output, &outputLeft);
        out.append (buffer, static_cast<std::size_t> (output - buffer));
        if (result != static_cast<std::size_t> (-1))
            continue;
        // E2BIG only means the buffer is full; the next pass carries on from where this one
        // stopped.
        if (errno == E2BIG)
            continue;
        out += replacement;
        // EINVAL marks an incomplete sequence at the end of the body, so one replacement stands
        // for it and the conversion ends. Any other error skips one byte and resumes after it.
        if (errno == EINVAL)
            break;
        ++input;
        --inputLeft;
    }
    return out;
}
} // namespace

std::string charsetOf (std::string_view contentType)
{
    auto remaining = contentType;
    while (true)
    {
        // Text before the first ";" is the media type and never a parameter. The first charset
        // parameter found wins, so "text/html; Charset=\"ISO-8859-1\"" gives "iso-8859-1".
        const auto semicolon = remaining.find (';');
        if (semicolon == std::string_view::npos)
            return {};
        remaining.remove_prefix (semicolon + 1);
        auto parameter = trimAscii (remaining.substr (0, remaining.find (';')));
        const auto equals = parameter.find ('=');
        // Parameters without "=" or with another name are skipped; the name is matched in any
        // case.
        if (equals == std::string_view::npos || lowerAscii (trimAscii (parameter.substr (0, equals))) != "charset")
            continue;
        auto value = trimAscii (parameter.substr (equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr (1, value.size() - 2);
        return lowerAscii (value);
    }
}

std::string decodeResponseText (std::string_view body, std::string_view contentType)
{
    const auto charset = charsetOf (contentType);
    if (charset.empty() || charset == "utf-8" || charset == "utf8")
        return utf8::decodeLossy (body);

    const auto converter = iconv_open ("UTF-8", charset.c_str());
    // An unknown charset is treated as UTF-8 rather than failing.
    if (converter == reinterpret_cast<iconv_t> (-1))
        return utf8::decodeLossy (body);
    auto text = convertToUtf8 (body, converter);
    iconv_close (converter);
    return text;
}

} // namespace revura::services::proxy
