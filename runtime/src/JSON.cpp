/*
 * Parses JSON text into a js::Value with a recursive-descent reader whose methods share one
 * cursor, pos, over a non-owning view of the text. readDocument accepts only an array or object at
 * the top level and requires that nothing but whitespace follow it. readValue picks a reader from
 * the next character and recurses with a growing depth. Every malformed input makes a reader
 * return std::nullopt up the call chain, and parseJSON turns that, or any exception, into a
 * default Value.
 */
#include "elem/JSON.h"

#include "Utf8.h"

#include <charconv>
#include <cstdlib>
#include <optional>

namespace elem::js
{
namespace
{

/** Recursive-descent reader; every failure unwinds through std::nullopt, never an exception. */
class JsonReader
{
public:
    // Only the view is stored, so the text must outlive the reader.
    explicit JsonReader(std::string_view textToRead) : text(textToRead) {}

    std::optional<Value> readDocument()
    {
        skipWhitespace();
        // A bare scalar such as "42" or "true" is rejected at the top level, even though readValue
        // could read it.
        if (pos >= text.size() || (text[pos] != '[' && text[pos] != '{'))
            return std::nullopt;
        auto value = readValue(0);
        if (! value)
            return std::nullopt;
        skipWhitespace();
        // Trailing content fails the whole document, e.g. "[1] x" stops with pos at 'x'.
        if (pos != text.size())
            return std::nullopt;
        return value;
    }

private:
    std::optional<Value> readValue(int depth)
    {
        // The root is read at depth 0 and each nested array or object adds one, so recursion and
        // stack use stay bounded by maxJsonDepth.
        if (depth > maxJsonDepth)
            return std::nullopt;
        skipWhitespace();
        if (pos >= text.size())
            return std::nullopt;

        switch (text[pos])
        {
            case '{': return readObject(depth);
            case '[': return readArray(depth);
            case '"':
            {
                auto s = readString();
                if (! s)
                    return std::nullopt;
                return std::optional<Value>(std::in_place, std::move(*s));
            }
            case 't': return readLiteral("true", Value(true));
            case 'f': return readLiteral("false", Value(false));
            case 'n': return readLiteral("null", Value(Null {}));
            // Any other character, stray punctuation included, falls to readNumber, which fails
            // unless it sees a digit or a minus sign.
            default: return readNumber();
        }
    }

    std::optional<Value> readLiteral(std::string_view word, Value result)
    {
        // substr clamps at the end of the text, so a truncated "tru" compares unequal; in "truex"
        // the literal matches and the 'x' is left for the caller to reject.
        if (text.substr(pos, word.size()) != word)
            return std::nullopt;
        pos += word.size();
        return result;
    }

    std::optional<Value> readNumber()
    {
        auto const start = pos;
        if (peek() == '-')
            ++pos;
        // A leading zero consumes just one digit: in "[01]" the number ends after '0' and
        // readArray then fails on '1'.
        if (peek() == '0')
            ++pos;
        else if (isDigit(peek()))
            while (isDigit(peek()))
                ++pos;
        else
            return std::nullopt;

        if (peek() == '.')
        {
            ++pos;
            if (! isDigit(peek()))
                return std::nullopt;
            while (isDigit(peek()))
                ++pos;
        }
        if (peek() == 'e' || peek() == 'E')
        {
            ++pos;
            if (peek() == '+' || peek() == '-')
                ++pos;
            if (! isDigit(peek()))
                return std::nullopt;
            while (isDigit(peek()))
                ++pos;
        }

        double number = 0.0;
        auto const* first = text.data() + start;
        auto const* last = text.data() + pos;
        // The span has already been checked against JSON's number grammar, so from_chars only
        // converts it; any leftover character or other error still fails.
        auto const [end, error] = std::from_chars(first, last, number);
        if (error == std::errc::result_out_of_range)
        {
            // JSON sets no limit: a magnitude beyond double becomes infinity, a tiny one zero,
            // as JavaScript reads them.
            number = std::strtod(std::string(first, last).c_str(), nullptr);
        }
        else if (error != std::errc {} || end != last)
            return std::nullopt;
        return Value(number);
    }

    std::optional<Value> readArray(int depth)
    {
        ++pos; // '['
        Array items;
        skipWhitespace();
        // Whitespace is skipped first so "[ ]" is empty too; a trailing comma as in "[1,]" fails
        // because readValue sees ']' and hands it to readNumber.
        if (peek() == ']')
        {
            ++pos;
            return std::optional<Value>(std::in_place, std::move(items));
        }
        while (true)
        {
            auto item = readValue(depth + 1);
            if (! item)
                return std::nullopt;
            items.push_back(std::move(*item));
            skipWhitespace();
            if (peek() == ',')
            {
                ++pos;
                continue;
            }
            if (peek() == ']')
            {
                ++pos;
                return std::optional<Value>(std::in_place, std::move(items));
            }
            return std::nullopt;
        }
    }

    std::optional<Value> readObject(int depth)
    {
        ++pos; // '{'
        Object members;
        skipWhitespace();
        if (peek() == '}')
        {
            ++pos;
            return std::optional<Value>(std::in_place, std::move(members));
        }
        while (true)
        {
            // Whitespace after a comma is skipped here, since continue returns to this point;
            // "{,}" and a trailing comma both fail on the quote check.
            skipWhitespace();
            if (peek() != '"')
                return std::nullopt;
            auto key = readString();
            // An empty key rejects the document, e.g. {"":1} yields nullopt.
            if (! key || key->empty())
                return std::nullopt;
            skipWhitespace();
            if (peek() != ':')
                return std::nullopt;
            ++pos;
            auto member = readValue(depth + 1);
            if (! member)
                return std::nullopt;
            members.emplace(std::move(*key), std::move(*member)); // a repeated key keeps its first value
            skipWhitespace();
            if (peek() == ',')
            {
                ++pos;
                continue;
            }
            if (peek() == '}')
            {
                ++pos;
                return std::optional<Value>(std::in_place, std::move(members));
            }
            return std::nullopt;
        }
    }

    std::optional<std::string> readString()
    {
        ++pos; // opening quote
        std::string out;
        while (pos < text.size())
        {
            auto const c = static_cast<unsigned char>(text[pos]);
            if (c == '"')
            {
                ++pos;
                return out;
            }
            // Unescaped bytes below 0x20, such as a raw newline, are invalid inside a JSON string.
            if (c < 0x20)
                return std::nullopt;
            if (c == '\\')
            {
                if (! readEscape(out))
                    return std::nullopt;
                continue;
            }
            // Each non-escape character is copied as one whole UTF-8 sequence; a length of 0 from
            // utf8::sequenceLength fails the string.
            auto const length = utf8::sequenceLength(text, pos);
            if (length == 0)
                return std::nullopt;
            out.append(text.substr(pos, length));
            pos += length;
        }
        // The text ran out before a closing quote.
        return std::nullopt;
    }

    bool readEscape(std::string& out)
    {
        ++pos; // backslash
        if (pos >= text.size())
            return false;
        char const c = text[pos++];
        switch (c)
        {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }

        auto high = readHex4();
        if (! high)
            return false;
        char32_t codePoint = *high;
        // A low surrogate with no high surrogate before it is rejected.
        if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
            return false;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF)
        {
            if (text.substr(pos, 2) != "\\u")
                return false;
            pos += 2;
            auto low = readHex4();
            if (! low || *low < 0xDC00 || *low > 0xDFFF)
                return false;
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*low - 0xDC00);
        }
        utf8::append(out, codePoint);
        return true;
    }

    std::optional<char32_t> readHex4()
    {
        // All four digits must lie within the text, which also keeps the indexing below in range.
        if (pos + 4 > text.size())
            return std::nullopt;
        char32_t result = 0;
        for (int i = 0; i < 4; ++i)
        {
            char const c = text[pos++];
            // Each digit shifts in four bits, so "00e9" gives 0xE9 and digits of either case are
            // accepted.
            result <<= 4;
            if (c >= '0' && c <= '9')
                result |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                result |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                result |= static_cast<char32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return result;
    }

    void skipWhitespace()
    {
        // Only JSON's four whitespace characters are skipped; a form feed or a non-breaking space
        // is left in place and fails the caller.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    // Past the end this returns '\0', which matches no digit or punctuation check, so running out
    // of text fails the same way a bad character does.
    char peek() const { return pos < text.size() ? text[pos] : '\0'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text;
    std::size_t pos = 0;
};

} // namespace

// noexcept holds because every exception is caught below.
Value parseJSON(std::string_view text) noexcept
{
    try
    {
        if (auto value = JsonReader(text).readDocument())
            return std::move(*value);
    }
    catch (...)
    {
        // Only allocation can fail here; the promise is "undefined, never a throw".
    }
    // A default Value is the failure result, whether the reader returned nullopt or an exception
    // was caught.
    return Value();
}

} // namespace elem::js
