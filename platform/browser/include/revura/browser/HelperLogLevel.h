#pragma once

#include <cstdint>

namespace revura::browser
{

/** The level of a message the web view helper has for the plug-in's log, ordered as the
    plug-in's log levels. The numbers travel on the helper channel: never renumber them.
*/
enum class HelperLogLevel : std::uint8_t
{
    trace = 0,
    debug = 1,
    info = 2,
    warn = 3,
    error = 4,
};

} // namespace revura::browser
