/*
 * Adapts the updater's task functions into one task object that holds an InstallerEnvironment.
 * updateCredentials takes api_client_lock exclusively, while downloadAndInstall holds it shared
 * for its whole run, so the access token cannot change during a download and install.
 * installAtPath logs a failure and rethrows it. recoverInterruptedInstalls does nothing when no
 * user plug-in folder is known.
 */
#include "src/dedivu/CatalogueUpdateTasks.h"

#include "gear/DebugText.h"
#include "src/dedivu/CheckForUpdates.h"
#include "src/dedivu/DownloadInstaller.h"
#include "src/dedivu/InstallStaging.h"
#include "src/dedivu/UpdaterError.h"
#include "src/dedivu/UpdaterLog.h"

#include <mutex>
#include <shared_mutex>

namespace dedivu_updater
{

CatalogueUpdateTasks::CatalogueUpdateTasks (InstallerEnvironment installerEnvironment)
    : installer (std::move (installerEnvironment))
{
}

void CatalogueUpdateTasks::updateCredentials (Updater& updater, std::optional<TokenAuth> credentials)
{
    // Waits until no download holds the lock in shared mode.
    std::unique_lock exclusive (updater.api_client_lock);
    if (credentials)
        updater.api_client.set_access_token (credentials->access_token);
    else
        updater.api_client.clear_access_token();
}

void CatalogueUpdateTasks::checkForUpdates (Updater& updater, bool manual, std::stop_token cancel)
{
    check_for_updates_task (updater, manual, std::move (cancel));
}

void CatalogueUpdateTasks::downloadAndInstall (Updater& updater, const std::string& version, const std::string& url,
                                               std::stop_token cancel)
{
    // Held until the install step returns, which blocks credential updates for that whole time.
    std::shared_lock shared (updater.api_client_lock);
    // The install step captures this so that it can pass the stored installer environment to
    // install_installer_task.
    download_and_install_task (updater, version, url, std::move (cancel),
                               [this] (Updater& u, const std::filesystem::path& path, const std::string& v, std::stop_token stop)
                               { install_installer_task (u, path, v, std::move (stop), installer); });
}

void CatalogueUpdateTasks::installAtPath (Updater& updater, const std::filesystem::path& path, const std::string& version,
                                          std::stop_token cancel)
{
    try
    {
        install_installer_task (updater, path, version, std::move (cancel), installer);
    }
    catch (const std::exception& error)
    {
        // The path is quoted for the log, and the error is then rethrown unchanged to the caller.
        logTo (runnerLogTarget, Level::Error, "Error installing at path " + revura::gear::debugQuoted (path.string()) + ": " + error.what());
        throw;
    }
}

void CatalogueUpdateTasks::recoverInterruptedInstalls()
{
    if (const auto folder = user_plugin_folder())
        recover_interrupted_installs (*folder);
}

} // namespace dedivu_updater
