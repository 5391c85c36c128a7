#pragma once

#include "InstalledPlugin.h"
#include "Plugin.h"

#include <filesystem>
#include <string>
#include <vector>

namespace revura::gear
{

/** The platform's rules for finding installed plug-ins, used by the scan (InstalledPluginScan.h):
    where to look, which files count, what a file says of itself, and where the registry says a
    plug-in lies.

    Threads: implementations are immutable; the scan calls them from several threads at once.
*/
class PluginFinder
{
public:
    virtual ~PluginFinder() = default;

    /** The folders to walk. Throws GearError when they cannot be determined. */
    virtual std::vector<std::filesystem::path> search_folders() const = 0;

    /** Whether a walked entry is a plug-in file. */
    virtual bool is_plugin_file (const std::filesystem::directory_entry& entry) const = 0;

    /** Product name and version of a file, without modified time. Throws GearError. */
    virtual InstalledPlugin inspect_file (const std::filesystem::path& file) const = 0;

    /** The copy the registry names for the detail: at most one, or none. Throws GearError. */
    virtual std::vector<InstalledPlugin> find_by_registry (const PlatformInstallDetails& detail) const = 0;

    /** The finder's name for log lines. */
    virtual std::string debugName() const = 0;
};

} // namespace revura::gear
