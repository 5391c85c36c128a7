/*
 * Turns a Value into JSON-like text. print recurses through objects and arrays, writes numbers
 * through printNumber and strings through printString, and prints null for undefined and null.
 * printString passes well-formed UTF-8 through unchanged and escapes quotes, backslashes and
 * control characters. Value::toString is the entry point. Equality first compares the variant's
 * alternative and then its content, and function values are never equal.
 */
#include "elem/Value.h"

#include "Utf8.h"

#include <charconv>
#include <cmath>

namespace elem::js
{
namespace
{

void printNumber(std::string& out, double number)
{
    // NaN and the infinities have no JSON form, so they print as null.
    if (! std::isfinite(number))
    {
        out += "null";
        return;
    }
    char buffer[64];
    // With no precision argument, to_chars writes the shortest text that reads back as the same
    // double, which fits in the 64-byte buffer.
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), number);
    std::string_view const text(buffer, static_cast<std::size_t>(end - buffer));
    out += text;
    // Integral values read as numbers, not integers, on the page side: 60 prints as 60.0.
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

void printString(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size())
    {
        auto const c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x80)
        {
            // A malformed sequence advances by only one byte, so the next byte is checked again.
            // For example, C3 41 prints U+FFFD followed by A.
            auto const length = utf8::sequenceLength(text, pos);
            if (length == 0)
            {
                out += "\xEF\xBF\xBD"; // U+FFFD for each byte that starts no valid sequence
                ++pos;
            }
            else
            {
                out.append(text.substr(pos, length));
                pos += length;
            }
            continue;
        }
        ++pos;
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                }
                else
                    out += static_cast<char>(c);
        }
    }
    out += '"';
}

void print(std::string& out, Value const& value)
{
    // Undefined prints as null, so an object member holding undefined still appears, with a null
    // value.
    if (value.isUndefined() || value.isNull())
        out += "null";
    else if (value.isBool())
        out += value.getBool() ? "true" : "false";
    else if (value.isNumber())
        printNumber(out, value.getNumber());
    else if (value.isString())
        printString(out, value.getString());
    else if (value.isObject())
    {
        out += '{';
        bool first = true;
        // Members print in the order the object's container iterates them, and each key goes
        // through the same escaping as a string value.
        for (auto const& [key, member] : value.getObject())
        {
            if (! first)
                out += ", ";
            first = false;
            printString(out, key);
            out += ": ";
            print(out, member);
        }
        out += '}';
    }
    else if (value.isArray())
    {
        out += '[';
        bool first = true;
        for (auto const& item : value.getArray())
        {
            if (! first)
                out += ", ";
            first = false;
            print(out, item);
        }
        out += ']';
    }
    else if (value.isFloat32Array())
    {
        out += '[';
        bool first = true;
        for (float const sample : value.getFloat32Array())
        {
            if (! first)
                out += ", ";
            first = false;
            // Each sample is widened to double first, so it prints as the shortest double text.
            // For example, 0.1f prints as 0.10000000149011612.
            printNumber(out, static_cast<double>(sample));
        }
        out += ']';
    }
    // Other kinds (float64 arrays, functions) have no text form.
}

} // namespace

std::string Value::toString() const
{
    std::string out;
    print(out, *this);
    return out;
}

bool Value::operator==(Value const& other) const
{
    // Values of different kinds are never equal, so the number 0 does not equal false.
    if (storage.index() != other.storage.index())
        return false;
    // A function value compares unequal even to itself.
    if (isFunction())
        return false;
    return std::visit(
        [&](auto const& mine) -> bool {
            using T = std::decay_t<decltype(mine)>;
            // This branch is still needed: the visitor is instantiated for every alternative even
            // though the function case has already returned.
            if constexpr (std::is_same_v<T, Function>)
                return false;
            else
                return mine == std::get<T>(other.storage);
        },
        storage);
}

} // namespace elem::js
