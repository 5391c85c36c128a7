#pragma once

#include "src/dedivu/InstallInstaller.h"
#include "src/dedivu/UpdateTasks.h"

namespace dedivu_updater
{

/** The runner's real work: credentials go to the catalogue client, checks ask the catalogue,
    downloads fetch the installer and hand it to the install step, which runs it and verifies
    what it installed (install_installer_task).

    Threads: the command loop's thread.
*/
class CatalogueUpdateTasks final : public UpdateTasks
{
public:
    explicit CatalogueUpdateTasks (InstallerEnvironment installerEnvironment = {});

    void updateCredentials (Updater& updater, std::optional<TokenAuth> credentials) override;
    void checkForUpdates (Updater& updater, bool manual, std::stop_token cancel) override;
    void downloadAndInstall (Updater& updater, const std::string& version, const std::string& url,
                             std::stop_token cancel) override;
    void installAtPath (Updater& updater, const std::filesystem::path& path, const std::string& version,
                        std::stop_token cancel) override;
    void recoverInterruptedInstalls() override;

private:
    const InstallerEnvironment installer;
};

} // namespace dedivu_updater
