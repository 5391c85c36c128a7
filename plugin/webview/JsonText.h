#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace revura
{

/** The compact JSON text of a value, with invalid UTF-8 in its strings replaced by U+FFFD.

    Page replies and state texts carry strings from the page, the host and the file system;
    nlohmann's default would throw on a bad byte, and a throw inside a posted reply or a host
    callback would take the host down.
*/
std::string toJsonText (const nlohmann::json& value);

} // namespace revura
