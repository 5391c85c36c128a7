#include "ArgumentReaders.h"

#include <algorithm>
#include <stdexcept>

namespace revura::bindings
{

const nlohmann::json& getElement (const nlohmann::json& arguments, std::size_t index)
{
    if (! arguments.is_array() || index >= arguments.size())
        throw std::out_of_range ("Index out of range");
    return arguments[index];
}

const std::string& getString (const nlohmann::json& value)
{
    if (! value.is_string())
        throw std::invalid_argument ("Value is not a string");
    return value.get_ref<const std::string&>();
}

bool getBool (const nlohmann::json& value)
{
    if (! value.is_boolean())
        throw std::invalid_argument ("Value is not a bool");
    return value.get<bool>();
}

const nlohmann::json& getMember (const nlohmann::json& object, const std::string& name)
{
    if (! object.is_object())
        throw std::invalid_argument ("Value is not an object");
    const auto found = object.find (name);
    if (found == object.end())
        throw std::out_of_range ("Missing member: " + name);
    return *found;
}

bool areExactlyStrings (const nlohmann::json& arguments, std::size_t count)
{
    return arguments.is_array() && arguments.size() == count
        && std::all_of (arguments.begin(), arguments.end(), [] (const nlohmann::json& element) { return element.is_string(); });
}

bool isExactlyOneObject (const nlohmann::json& arguments)
{
    return arguments.is_array() && arguments.size() == 1 && arguments[0].is_object();
}

} // namespace revura::bindings
