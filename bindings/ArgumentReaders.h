#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace revura::bindings
{

/** Reads of page-function arguments that fail by throwing, with the texts the page sees when
    the call is rejected. Arguments are the JSON array the page's call sent.
*/

/** The element at `index`; throws std::out_of_range "Index out of range" past the end. */
const nlohmann::json& getElement (const nlohmann::json& arguments, std::size_t index);

/** The string held by the value; throws std::invalid_argument "Value is not a string". */
const std::string& getString (const nlohmann::json& value);

/** The bool held by the value; throws std::invalid_argument "Value is not a bool". */
bool getBool (const nlohmann::json& value);

/** The member `name` of an object; throws std::out_of_range "Missing member: " and the name. */
const nlohmann::json& getMember (const nlohmann::json& object, const std::string& name);

/** True when the arguments are an array of exactly `count` strings. */
bool areExactlyStrings (const nlohmann::json& arguments, std::size_t count);

/** True when the arguments are an array of exactly one object. */
bool isExactlyOneObject (const nlohmann::json& arguments);

} // namespace revura::bindings
