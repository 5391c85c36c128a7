/*
 * Readers that turn the JSON arguments of a page call into C++ values. The strict readers throw
 * std::out_of_range or std::invalid_argument with a fixed text when the shape is wrong. The
 * lenient ones (stringOrEmpty, numberOr, getOptionalStringMember) return a fallback instead. The
 * two predicates only test the shape of an argument array. The readers share no state.
 */
#include "ArgumentReaders.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace revura::bindings
{

const nlohmann::json& getElement (const nlohmann::json& arguments, std::size_t index)
{
    // The is_array test stops an object or a scalar, whose size() is no element count, from being
    // indexed; const operator[] checks no bounds, so the range test must come first.
    if (! arguments.is_array() || index >= arguments.size())
        throw std::out_of_range ("Index out of range");
    return arguments[index];
}

const std::string& getString (const nlohmann::json& value)
{
    if (! value.is_string())
        throw std::invalid_argument ("Value is not a string");
    // The reference points into the JSON value and is valid only while that value lives unchanged.
    return value.get_ref<const std::string&>();
}

std::string stringOrEmpty (const nlohmann::json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

double getNumber (const nlohmann::json& value)
{
    if (! value.is_number())
        throw std::invalid_argument ("Value is not an int64");
    // Integers convert to double as well, so those past 2^53 lose precision.
    return value.get<double>();
}

double numberOr (const nlohmann::json& value, double fallback)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string())
    {
        const auto& text = value.get_ref<const std::string&>();
        char* end = nullptr;
        // strtod skips leading white space and reads a prefix: "12.5dB" gives 12.5, but "abc" or
        // "" leave end at the start, and the call falls through to the fallback.
        const auto parsed = std::strtod (text.c_str(), &end);
        if (end != text.c_str())
            return parsed;
    }
    return fallback;
}

std::string getRequiredStringMember (const nlohmann::json& object, const std::string& name)
{
    // object[name] is reached only after contains, since const operator[] with a missing key is
    // not allowed in nlohmann::json.
    if (! object.is_object() || ! object.contains (name) || ! object[name].is_string())
        throw std::invalid_argument ("missing or non-string member: " + name);
    return object[name].get<std::string>();
}

bool getRequiredBoolMember (const nlohmann::json& object, const std::string& name)
{
    if (! object.is_object() || ! object.contains (name) || ! object[name].is_boolean())
        throw std::invalid_argument ("missing or non-bool member: " + name);
    return object[name].get<bool>();
}

std::string getOptionalStringMember (const nlohmann::json& object, const std::string& name)
{
    // A member that is present but not a string also gives "" through stringOrEmpty.
    if (! object.is_object() || ! object.contains (name))
        return {};
    return stringOrEmpty (object[name]);
}

std::unordered_map<std::string, std::string> readStringMap (const nlohmann::json& object)
{
    if (! object.is_object())
        throw std::invalid_argument ("This value is not an object");

    std::unordered_map<std::string, std::string> map;
    // A member that is not a string throws from getString partway through, so no partial map is
    // ever returned.
    for (const auto& [name, value] : object.items())
        map.emplace (name, getString (value));
    return map;
}

bool areExactlyStrings (const nlohmann::json& arguments, std::size_t count)
{
    // An empty array matches a count of 0, since all_of is true over no elements.
    return arguments.is_array() && arguments.size() == count
        && std::all_of (arguments.begin(), arguments.end(), [] (const nlohmann::json& element) { return element.is_string(); });
}

bool isExactlyOneObject (const nlohmann::json& arguments)
{
    return arguments.is_array() && arguments.size() == 1 && arguments[0].is_object();
}

} // namespace revura::bindings
