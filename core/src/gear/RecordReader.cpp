/*
 * Decodes JSON into typed records and single values, turning every mismatch into a DecodeError
 * whose message says what was found, what was expected and the JSON pointer where it lies. The
 * RecordReader constructor first checks the record's shape: the array length, or repeated keys
 * when a document is given. It then resolves each declared member once into a table of pointers
 * into the caller's tree. required and optional read from that table, and pointerOf gives the
 * location to hand to the value readers. The free read functions each check one JSON type and
 * share failInvalidType and the helpers below, so all messages have one shape.
 */
#include "RecordReader.h"

#include "GearError.h"

#include <limits>

namespace revura::gear
{
namespace
{
// An empty pointer is the root, so the message says "at the top level" rather than ending in a
// bare " at ".
std::string where (const std::string& pointer)
{
    return pointer.empty() ? " at the top level" : " at " + pointer;
}

// Scalars carry their dumped text. Strings come from dump and so keep their quotes, e.g. string
// "abc". Containers give only their kind, and every remaining type reports "binary".
std::string describe (const nlohmann::json& value)
{
    switch (value.type())
    {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string: return "string " + value.dump();
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "binary";
    }
}
} // namespace

// Always throws. For example, found 5, expected "a string" and pointer "/a/b" give "invalid type:
// integer `5`, expected a string at /a/b".
void failInvalidType (const nlohmann::json& found, std::string_view expected, const std::string& pointer)
{
    throw DecodeError ("invalid type: " + describe (found) + ", expected " + std::string (expected) + where (pointer));
}

// values starts with one null slot per name, so members that are never found stay null for
// optional() and fail in required().
RecordReader::RecordReader (const JsonDocument* document, const nlohmann::json& value, std::string pointerOfValue,
                            std::string_view recordName, std::initializer_list<std::string_view> memberNames)
    : pointer (std::move (pointerOfValue)), names (memberNames), values (memberNames.size(), nullptr)
{
    // The same "struct Name" text is used for both the length error and the type error.
    const auto expected = "struct " + std::string (recordName);
    if (value.is_array())
    {
        fromArray = true;
        // The array form needs exactly one item per member. With 3 names and 2 items the message
        // reads "invalid length 2, expected struct X with 3 elements" plus the location, with
        // "element" used when there is one name.
        if (value.size() != names.size())
            throw DecodeError ("invalid length " + std::to_string (value.size()) + ", expected " + expected + " with "
                               + std::to_string (names.size()) + (names.size() == 1 ? " element" : " elements") + where (pointer));
        // The table points into the caller's array, so the JSON value must outlive this reader.
        for (std::size_t i = 0; i < names.size(); ++i)
            values[i] = &value[i];
        return;
    }
    if (! value.is_object())
        failInvalidType (value, expected, pointer);

    // A parsed object keeps one value per key, so repetitions can only be found through the
    // document. With a null document this check is skipped.
    if (document != nullptr)
        for (const auto name : names)
            if (document->isRepeated (value, name))
                throw DecodeError ("duplicate field `" + std::string (name) + "`" + where (pointer));
    // Object keys not among the names are ignored; names absent from the object keep a null slot.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (const auto found = value.find (names[i]); found != value.end())
            values[i] = &*found;
}

// member must be below the number of names given to the constructor, since it indexes the table
// directly.
const nlohmann::json& RecordReader::required (std::size_t member) const
{
    if (values[member] == nullptr)
        throw DecodeError ("missing field `" + std::string (names[member]) + "`" + where (pointer));
    return *values[member];
}

std::string RecordReader::pointerOf (std::size_t member) const
{
    // Array-form records address members by index and object-form records by name, so the error
    // locations follow how the input was written.
    return fromArray ? JsonDocument::childPointer (pointer, member) : JsonDocument::childPointer (pointer, names[member]);
}

std::int64_t readInt64 (const nlohmann::json& value, const std::string& pointer)
{
    // Non-negative integers can be stored as unsigned, so they are range-checked here:
    // 9223372036854775808 is refused with "invalid value" rather than wrapping to a negative.
    if (value.is_number_unsigned())
    {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t> (std::numeric_limits<std::int64_t>::max()))
            throw DecodeError ("invalid value: integer `" + value.dump() + "`, expected i64" + where (pointer));
        return static_cast<std::int64_t> (value.get<std::uint64_t>());
    }
    // Floating point values such as 1.0 fail this test and get the invalid-type error.
    if (! value.is_number_integer())
        failInvalidType (value, "i64", pointer);
    return value.get<std::int64_t>();
}

std::string readString (const nlohmann::json& value, const std::string& pointer)
{
    if (! value.is_string())
        failInvalidType (value, "a string", pointer);
    return value.get<std::string>();
}

bool readBool (const nlohmann::json& value, const std::string& pointer)
{
    if (! value.is_boolean())
        failInvalidType (value, "a boolean", pointer);
    return value.get<bool>();
}

// An absent member and a JSON null both give nullopt; any other non-string value reaches
// readString's error.
std::optional<std::string> readOptionalString (const nlohmann::json* value, const std::string& pointer)
{
    if (value == nullptr || value->is_null())
        return std::nullopt;
    return readString (*value, pointer);
}

std::optional<nlohmann::json> readOptionalObject (const nlohmann::json* value, const std::string& pointer)
{
    if (value == nullptr || value->is_null())
        return std::nullopt;
    if (! value->is_object())
        failInvalidType (*value, "a map", pointer);
    // The object is returned as a copy, detached from the tree.
    return *value;
}

const nlohmann::json* readOptionalArray (const nlohmann::json* value, const std::string& pointer)
{
    if (value == nullptr || value->is_null())
        return nullptr;
    // Unlike readOptionalObject, this returns a pointer into the same tree and not a copy.
    return &readArray (*value, pointer);
}

const nlohmann::json& readArray (const nlohmann::json& value, const std::string& pointer)
{
    if (! value.is_array())
        failInvalidType (value, "a sequence", pointer);
    return value;
}

} // namespace revura::gear
