#pragma once

#include "InstalledPlugin.h"
#include "LenientVersion.h"
#include "Plugin.h"
#include "PluginFinder.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace revura::gear
{

/** The scan for installed plug-ins: walks every search folder of a finder, inspects the plug-in
    files found and matches them against the catalogue's ways of recognising a copy.

    Nothing is kept between calls: every scan walks and reads afresh. The calls block their
    thread; the folder walks run on threads of their own, one per search folder, all at once.
    Several find_installed_plugin calls may share one scanned list from different threads.
*/

/** list_all_plugin_files, then inspect_plugin_files over its result. Throws GearError when the
    search folders cannot be determined, and whatever stopped a walk from completing; file-system
    errors never do (unreadable entries are skipped). */
std::vector<InstalledPlugin> get_all_installed_plugins (const std::shared_ptr<const PluginFinder>& finder);

/** The plug-in files under all search folders: each folder's files in walk order, the folders
    in the order their walks finished. */
std::vector<std::filesystem::path> list_all_plugin_files (const std::shared_ptr<const PluginFinder>& finder);

/** The plug-in files under one folder, recursively: links and junctions inside are not followed
    (the folder itself is), unreadable entries are skipped, hidden folders (named with a leading
    ".") are neither entered nor taken, every other directory is entered unless the finder takes
    it as a plug-in itself (a bundle). */
std::vector<std::filesystem::path> walk_plugin_folder (const PluginFinder& finder, const std::filesystem::path& folder);

/** One InstalledPlugin with modified time per path that could be inspected, in path order; the
    others are left out. */
std::vector<InstalledPlugin> inspect_plugin_files (const PluginFinder& finder, const std::vector<std::filesystem::path>& paths);

/** Sets the plug-in's last-write time. Throws GearError "Failed to get metadata" with the cause. */
void read_file_metadata (InstalledPlugin& plugin);

/** The installed copies that match a detail: the scanned ones whose file name equals `filename`
    and whose version reaches `min_version`, then the copy the registry names (kept whatever its
    version); each path once. Never fails. */
std::vector<InstalledPlugin> find_installed_plugin (const PlatformInstallDetails& detail, const std::vector<InstalledPlugin>& plugins,
                                                    const PluginFinder& finder);

} // namespace revura::gear
