#pragma once

#include "services/bridge/RevuraEnvironment.h"

#include <filesystem>
#include <string_view>

namespace revura::services::sounds
{

/** The default folder name of the environment: "Revura", "RevuraStaging" or "RevuraLocal". */
std::string_view environmentFolderName (RevuraEnvironment environment);

/** The environment the boundary's byte names: 1 Staging, 2 Local, anything else Production. */
RevuraEnvironment environmentFromByte (std::uint8_t byte);

/** D / N, then D / "N - userId", with D the Documents folder in home: the first usable one
    (marked when needed); when neither is usable D / "N - userId - folderId", marked without probing.
*/
std::filesystem::path defaultFolderCandidates (const std::filesystem::path& home, RevuraEnvironment environment,
                                               std::string_view userId, std::string_view folderId);

/** The user's sounds folder: the one the last used channel of the desktop application names
    when it is usable, otherwise a default folder. Throws NativeError with the texts that reach
    the page.
*/
std::filesystem::path locateRevuraFolder (RevuraEnvironment environment, std::string_view userId, std::string_view folderId);

/** Checks the ids, then locateRevuraFolder. The ids must be non-empty plain names: a separator
    or a relative folder reference would let the page steer the lookup's reads and writes
    outside the folders it means.
*/
std::filesystem::path newRevuraFolder (RevuraEnvironment environment, std::string_view userId, std::string_view folderId);

} // namespace revura::services::sounds
