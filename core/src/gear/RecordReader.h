#pragma once

#include "JsonDocument.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace revura::gear
{

/** Reads one typed record from a JSON value, strictly, with errors that name where they lie.

    A record is a JSON object whose members are matched by exact name in any order (others are
    skipped), or a JSON array of exactly its members in declaration order. A member named twice
    is refused when the record comes from a JsonDocument that saw it; values held undecoded inside
    a record have already kept only the last of a repeated name, so records read from them cannot
    see repetitions.

    All failures throw DecodeError.
*/
class RecordReader
{
public:
    /** `document` may be null for values that were held undecoded; otherwise `value` is a value
        inside its tree, not a copy of one. */
    RecordReader (const JsonDocument* document, const nlohmann::json& value, std::string pointer,
                  std::string_view recordName, std::initializer_list<std::string_view> memberNames);

    /** The member's value; null when absent. */
    const nlohmann::json* optional (std::size_t member) const noexcept { return values[member]; }

    /** The member's value; a missing-field error when absent. */
    const nlohmann::json& required (std::size_t member) const;

    /** Where the member lies, for the errors of its own reader. */
    std::string pointerOf (std::size_t member) const;

private:
    std::string pointer;
    bool fromArray = false;
    std::vector<std::string_view> names;
    std::vector<const nlohmann::json*> values;
};

/** Readers of single values; `pointer` is where the value lies, for the error. */
std::int64_t readInt64 (const nlohmann::json& value, const std::string& pointer);
std::string readString (const nlohmann::json& value, const std::string& pointer);
bool readBool (const nlohmann::json& value, const std::string& pointer);
/** A string, or none for null or an absent member. */
std::optional<std::string> readOptionalString (const nlohmann::json* value, const std::string& pointer);
/** A JSON object (any members), or none for null or an absent member. */
std::optional<nlohmann::json> readOptionalObject (const nlohmann::json* value, const std::string& pointer);
/** An array's items checked to be an array; none for null or an absent member. */
const nlohmann::json* readOptionalArray (const nlohmann::json* value, const std::string& pointer);
const nlohmann::json& readArray (const nlohmann::json& value, const std::string& pointer);

/** The reader's invalid-type error: what was found, what was expected, where. */
[[noreturn]] void failInvalidType (const nlohmann::json& found, std::string_view expected, const std::string& pointer);

} // namespace revura::gear
