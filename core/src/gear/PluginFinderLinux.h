#pragma once

#include "PluginFinder.h"

#include <filesystem>
#include <vector>

namespace revura::gear
{

/** The Linux rules of the installed-plug-in scan: the VST3 folders of the user and the system,
    a "*.vst3" bundle folder as the plug-in file (matched by its folder name against the catalogue's
    file name), and the version from the bundle's Contents/Resources/moduleinfo.json. Linux has no
    registry, so `registry_key` plays no part.

    Every directory met by a walk gives one debug line "Checking file: " in the services' log.

    Threads: immutable; any thread.
*/
class PluginFinderLinux final : public PluginFinder
{
public:
    /** `systemFolders`: the system-wide VST3 folders searched after the user's own. */
    explicit PluginFinderLinux (std::vector<std::filesystem::path> systemFolders = defaultSystemFolders());

    /** "/usr/local/lib/vst3", then "/usr/lib/vst3". */
    static std::vector<std::filesystem::path> defaultSystemFolders();

    /** The profile's ".vst3" folder (when the profile is known) first, then the system folders.
        None is tested for existence. */
    std::vector<std::filesystem::path> search_folders() const override;

    /** A directory (no link) with a UTF-8 name ending exactly ".vst3". */
    bool is_plugin_file (const std::filesystem::directory_entry& entry) const override;

    /** read_module_info of the bundle. */
    InstalledPlugin inspect_file (const std::filesystem::path& bundle) const override;

    /** Always none: nothing on Linux names an install folder. */
    std::vector<InstalledPlugin> find_by_registry (const PlatformInstallDetails& detail) const override;

    std::string debugName() const override { return "PluginFinderLinux"; }

private:
    std::vector<std::filesystem::path> systemFolders;
};

/** Name and version ("Name", "Version") from a bundle's Contents/Resources/moduleinfo.json; a
    member that is missing or not a text gives the empty text. Throws GearError "unable to read
    module info" (file missing, unreadable or larger than 1 MiB) or "unable to decode module
    info" (not JSON, or nested deeper than the JSON reader allows), each with the cause. */
InstalledPlugin read_module_info (const std::filesystem::path& bundle);

} // namespace revura::gear
