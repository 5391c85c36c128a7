#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace revura::services::proxy
{

using FormFields = std::unordered_map<std::string, std::string>;

/** A JSON object whose values are all strings; a name given twice keeps its last value.
    Throws NativeError with the JSON reader's message for anything else.
*/
FormFields parseFormFields (std::string_view json);

/** "application/x-www-form-urlencoded": name=value pairs joined by "&", UTF-8 percent-encoded,
    a space as "+". The order of the pairs is not defined.
*/
std::string encodeFormFields (const FormFields& fields);

} // namespace revura::services::proxy
