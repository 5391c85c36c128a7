#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

namespace dedivu_updater
{

/** What an installer archive may hold before it is refused (a broken or hostile download must not
    fill the disk). */
struct ArchiveLimits
{
    std::uint64_t maxEntries = 20000;
    std::uint64_t maxEntryBytes = 1ull << 30;
    std::uint64_t maxTotalBytes = 2ull << 30;
};

/** Installs the plug-in bundles of an archive (.tar.gz, .tgz or .zip) into a plug-in folder.

    Every entry must lie inside a top-level "*.vst3" folder; entries whose names are not UTF-8 or
    are absolute or have ".." or "~" steps, symbolic or hard links, sparse files, device files or
    anything but files and folders are refused, as are archives beyond the limits (a file's stated
    size counts against them before its data is read). The archive is unpacked into a temporary
    staging folder (InstallStaging, which first finishes any install into the folder that was
    interrupted), whose bundles then take the places of the installed ones as one step
    (exchange_bundles): a failed or cancelled install leaves every working bundle untouched and
    nothing half-written, and one killed at any point is undone by the next recovery. The folder
    is created when missing. checkpoint, when given, is called between the install's steps (tests
    end the process there).

    Returns the installed bundles' paths. Throws UpdaterError with the reason, or TaskCancelled
    when stop is requested before the bundles are exchanged.

    Threads: the calling thread; blocks it for the unpacking.
*/
std::vector<std::filesystem::path> install_bundle_archive (const std::filesystem::path& archive,
                                                           const std::filesystem::path& pluginFolder,
                                                           std::stop_token stop, const ArchiveLimits& limits = {},
                                                           const std::function<void()>& checkpoint = {});

} // namespace dedivu_updater
