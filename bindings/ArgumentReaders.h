#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>

namespace revura::bindings
{

/** Reads of page-function arguments that fail by throwing, with the texts the page sees when
    the call is rejected. Arguments are the JSON array the page's call sent.
*/

/** The element at `index`; throws std::out_of_range "Index out of range" past the end. */
const nlohmann::json& getElement (const nlohmann::json& arguments, std::size_t index);

/** The string held by the value; throws std::invalid_argument "Value is not a string". */
const std::string& getString (const nlohmann::json& value);

/** The string when the value is one, otherwise "". */
std::string stringOrEmpty (const nlohmann::json& value);

/** Any number as a double; throws std::invalid_argument "Value is not an int64" otherwise. */
double getNumber (const nlohmann::json& value);

/** A number read leniently: integers, floats and bools convert, a string that begins with a
    number gives that number, anything else gives `fallback`. */
double numberOr (const nlohmann::json& value, double fallback);

/** The object's member `name` as a string; throws std::invalid_argument
    "missing or non-string member: <name>" when it is missing or of another kind. */
std::string getRequiredStringMember (const nlohmann::json& object, const std::string& name);

/** The object's member `name` as a bool; throws std::invalid_argument
    "missing or non-bool member: <name>" when it is missing or of another kind. */
bool getRequiredBoolMember (const nlohmann::json& object, const std::string& name);

/** The object's member `name` when it is a string, otherwise "". */
std::string getOptionalStringMember (const nlohmann::json& object, const std::string& name);

/** Every member of an object of strings; throws std::invalid_argument "This value is not an
    object" or, for a member of another kind, "Value is not a string". */
std::unordered_map<std::string, std::string> readStringMap (const nlohmann::json& object);

/** True when the arguments are an array of exactly `count` strings. */
bool areExactlyStrings (const nlohmann::json& arguments, std::size_t count);

/** True when the arguments are an array of exactly one object. */
bool isExactlyOneObject (const nlohmann::json& arguments);

} // namespace revura::bindings
