#pragma once

#include "PluginFinder.h"

#include <string_view>

namespace revura::gear
{

/** The VST folders of the system drive (SYSTEMDRIVE from the known-folders provider) and the
    registry's VST folder; ".dll", ".vst3" and ".clap" files; their version resources.

    The folder names, extensions and registry paths keep the Windows conventions, so a folder tree
    laid out like a Windows system drive (real Windows binaries included) is found as on Windows.

    Every regular file met by a walk gives one debug line "Checking file: " in the services' log.

    Threads: immutable; any thread.
*/
class PluginFinderWindows final : public PluginFinder
{
public:
    /** `registryFile`: the machine's registry store, read afresh by every lookup. */
    explicit PluginFinderWindows (std::filesystem::path registryFile);

    /** The twelve VST folders under SYSTEMDRIVE's "Program Files" and "Program Files (x86)", then
        the registry's "HKLM\SOFTWARE\VST\VSTPluginsPath" when it reads. None is tested for
        existence. Throws GearError "Failed to get SYSTEMDRIVE" when it is unset or not UTF-8. */
    std::vector<std::filesystem::path> search_folders() const override;

    /** A regular file (no link) with a UTF-8 name ending exactly ".dll", ".vst3" or ".clap". */
    bool is_plugin_file (const std::filesystem::directory_entry& entry) const override;

    /** read_product_info of the file. */
    InstalledPlugin inspect_file (const std::filesystem::path& file) const override;

    /** The file `filename` in the folder the detail's `registry_key` value names. */
    std::vector<InstalledPlugin> find_by_registry (const PlatformInstallDetails& detail) const override;

    std::string debugName() const override { return "PluginFinderWindows"; }

private:
    std::filesystem::path registryFile;
};

/** The registry value naming the shared VST folder. */
inline constexpr std::string_view vstPluginsPathValue = "HKLM\\SOFTWARE\\VST\\VSTPluginsPath";

/** Product name and version from a file's version resource. Throws GearError "unable to retrieve
    file version info", "unable to query ProductName" or "unable to query ProductVersion", each with
    the failure as cause. */
InstalledPlugin read_product_info (const std::filesystem::path& file);

} // namespace revura::gear
