#pragma once

#include "src/dedivu/Updater.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace dedivu_updater
{

/** The step that runs a downloaded installer: (updater, installer path, version, cancel). */
using InstallStep = std::function<void (Updater&, const std::filesystem::path&, const std::string&, std::stop_token)>;

/** The installer file for url inside folder: its last path segment, unchanged (escapes kept,
    query and fragment dropped). Throws UpdaterError "Unable to extract filename from URL" when the
    URL has no path, or when the segment is empty, "." or "..", which would name the folder or a
    place outside it. */
std::filesystem::path installerPathFor (const std::filesystem::path& folder, const std::string& url);

/** Downloads the installer at url into the updater's installer folder, publishing Downloading
    for every chunk, then runs install with the file. The bytes go to a file of this download's
    own beside the installer path, renamed onto it when complete; a download that fails or is
    cancelled leaves nothing behind and an earlier complete installer in place. A failure is
    logged once ("Error checking for updates: ...") and thrown; a cancel throws RequestCancelled
    and logs nothing.

    Threads: the command loop's thread.
*/
void download_and_install_task (Updater& updater, const std::string& version, const std::string& url,
                                std::stop_token cancel, const InstallStep& install);

} // namespace dedivu_updater
