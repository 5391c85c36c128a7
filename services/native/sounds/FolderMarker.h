#pragma once

#include <filesystem>
#include <string_view>

namespace revura::services::sounds
{

/** What probeFolderUsable found out about a candidate sounds folder. */
enum class ProbeResult : int
{
    Usable = 0,
    MarkedForOtherFolderId = 1,
    MarkerInAncestor = 2,
    Unusable = 3,
};

/** folder / ".revura" / "id": the marker naming the folder id a sounds folder belongs to. */
std::filesystem::path markerFile (const std::filesystem::path& folder);

/** Whether folder can serve as the sounds folder of folderId (see ProbeResult). A folder that
    does not exist yet is usable when its nearest existing ancestor is a writable folder and no
    ancestor carries a marker.
*/
ProbeResult probeFolderUsable (const std::filesystem::path& folder, std::string_view folderId);

/** folder when it carries a marker already (not read), otherwise writeFolderMarker. */
std::filesystem::path ensureFolderMarker (const std::filesystem::path& folder, std::string_view folderId);

/** Creates folder / ".revura" with its parents and writes folderId into the marker. Throws
    NativeError "io error provisioning <folder>: <system text>".
*/
std::filesystem::path writeFolderMarker (const std::filesystem::path& folder, std::string_view folderId);

} // namespace revura::services::sounds
