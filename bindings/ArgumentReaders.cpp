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

bool areExactlyStrings (const nlohmann::json& arguments, std::size_t count)
{
    return arguments.is_array() && arguments.size() == count
        && std::all_of (arguments.begin(), arguments.end(), [] (const nlohmann::json& element) { return element.is_string(); });
}

} // namespace revura::bindings
