/*
 * Turns a JSON object of strings into a map, and the map into a URL-encoded form body. The map's
 * iteration order decides the order of the pairs.
 */
#include "services/native/proxy/FormFields.h"

#include "services/native/NativeError.h"

#include <nlohmann/json.hpp>

namespace revura::services::proxy
{
namespace
{
void appendEncoded (std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char> (c);
        // Letters, digits and "*-._" pass unchanged and a space becomes "+". Every other byte
        // becomes "%" and two upper-case hex digits, one per byte of a UTF-8 sequence, so "a b&é"
        // gives "a+b%26%C3%A9".
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '*' || byte == '-' || byte == '.' || byte == '_')
            out += c;
        else if (byte == ' ')
            out += '+';
        else
        {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
}
} // namespace

FormFields parseFormFields (std::string_view json)
{
    nlohmann::json parsed;
    try
    {
        // Syntax errors come back as NativeError with the reader's text, so callers see a single
        // error type.
        parsed = nlohmann::json::parse (json);
    }
    catch (const nlohmann::json::parse_error& error)
    {
        throw NativeError (error.what());
    }

    if (! parsed.is_object())
        throw NativeError (std::string ("invalid type: ") + parsed.type_name() + ", expected a map of strings to strings");

    FormFields fields;
    for (const auto& [name, value] : parsed.items())
    {
        if (! value.is_string())
            throw NativeError (std::string ("invalid type: ") + value.type_name() + ", expected a string for field \"" + name + "\"");
        fields.insert_or_assign (name, value.get<std::string>());
    }
    return fields;
}

std::string encodeFormFields (const FormFields& fields)
{
    std::string encoded;
    for (const auto& [name, value] : fields)
    {
        // "&" goes only between pairs, so an empty map gives an empty body.
        if (! encoded.empty())
            encoded += '&';
        appendEncoded (encoded, name);
        encoded += '=';
        appendEncoded (encoded, value);
    }
    return encoded;
}

} // namespace revura::services::proxy
