/*
 * Prints an InstalledPlugin in a debug form, quoting the name, version and path through
 * debugQuoted.
 */
#include "InstalledPlugin.h"

#include "DebugText.h"

namespace revura::gear
{

std::ostream& operator<< (std::ostream& stream, const InstalledPlugin& plugin)
{
    stream << "InstalledPlugin { name: " << debugQuoted (plugin.name) << ", version: " << debugQuoted (plugin.version)
           << ", path: " << debugQuoted (plugin.path.string()) << ", modified_time: ";
    if (plugin.modified_time)
        stream << "Some(" << std::chrono::duration_cast<std::chrono::nanoseconds> (plugin.modified_time->time_since_epoch()).count() << ")";
    else
        stream << "None";
    return stream << " }";
}

} // namespace revura::gear
