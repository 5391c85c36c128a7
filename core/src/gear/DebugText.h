#pragma once

#include <string>
#include <string_view>

namespace revura::gear
{

/** The text in double quotes with quotes, backslashes and control characters escaped, as log lines
    show names that may hold anything. */
std::string debugQuoted (std::string_view text);

} // namespace revura::gear
