/*
 * Runs one update check against the catalogue. checkSteps publishes Checking and finds this
 * plug-in among the catalogue's plug-ins. It then compares the current platform's latest version
 * with the running one and publishes UpToDate or ReadyToDownload. The catalogue client is read
 * under a shared lock held until checkSteps returns, so anything taking that lock exclusively
 * waits for the whole check. check_for_updates_task wraps the steps: it logs any other failure
 * before rethrowing it, and passes a cancelled request on without logging.
 */
#include "src/dedivu/CheckForUpdates.h"

#include "client/HttpRequest.h"
#include "gear/DebugText.h"
#include "gear/GearError.h"
#include "gear/PluginConversion.h"
#include "src/dedivu/UpdaterError.h"
#include "src/dedivu/UpdaterLog.h"

#include <string>

namespace dedivu_updater
{
namespace
{

// Builds a one-line debug text of the plug-in for the log. The separator starts empty and becomes
// ", " after the first entry, so no comma leads either map. Install details appear only as an
// entry count per platform.
std::string describe (const revura::gear::Plugin& plugin)
{
    using revura::gear::debugQuoted;
    std::string text = "Plugin { id: " + std::to_string (plugin.id) + ", display_name: " + debugQuoted (plugin.display_name)
                     + ", manufacturer: " + debugQuoted (plugin.manufacturer.name)
                     + ", is_revura: " + (plugin.is_revura ? "true" : "false") + ", latest_versions: {";
    const char* separator = "";
    for (const auto& [platform, version] : plugin.latest_versions)
    {
        text += separator + debugQuoted (platform) + ": " + debugQuoted (version);
        separator = ", ";
    }
    text += "}, install_details: {";
    separator = "";
    for (const auto& [platform, details] : plugin.install_details)
    {
        text += separator + debugQuoted (platform) + ": " + std::to_string (details.size()) + " entries";
        separator = ", ";
    }
    return text + "} }";
}

void checkSteps (Updater& updater, bool manual, std::stop_token cancel)
{
    updater.set_state (states::Checking { manual });
    // Shared access is held through the installer-URL request below, so the client cannot be
    // replaced or re-credentialed midway through one check.
    std::shared_lock clientAccess (updater.api_client_lock);

    auto plugin = revura::gear::find_dedivu_plugin (updater.api_client.get_gear_plugins (cancel));
    if (! plugin)
        throw UpdaterError ("Plugin not found in gear plugins");

    // The current platform's name is the key into both latest_versions and install_details.
    const std::string platform (revura::gear::currentPlatformName);
    auto latestText = plugin->latest_versions.find (platform);
    if (latestText == plugin->latest_versions.end())
        throw UpdaterError ("No version for current OS");

    logTo (updaterLogTarget, Level::Debug, "Found plugin: " + describe (*plugin));
    logTo (updaterLogTarget, Level::Debug,
           "Comparing plugin versions: " + latestText->second + ", " + updater.current_version().toString());

    // A latest version text that does not parse ends the check with an UpdaterError carrying a
    // nested cause.
    auto latest = SemanticVersion::parse (latestText->second);
    if (! latest)
        throw UpdaterError ("Latest version is not a valid semver",
                            std::make_exception_ptr (UpdaterError ("unexpected character in version")));

    // Equal or older counts as up to date: with latest 1.2.0 and current 1.2.0 nothing is offered.
    if (*latest <= updater.current_version())
    {
        updater.set_state (states::UpToDate {});
        return;
    }

    auto details = plugin->install_details.find (platform);
    if (details == plugin->install_details.end())
        throw UpdaterError ("No install details for current OS");
    // Saved before the URL request; install_installer_task later matches installed copies against
    // these. A failure or cancel in the request below leaves them updated while the state is still
    // Checking.
    updater.install_details = details->second;

    auto url = updater.api_client.get_gear_plugin_installer_url (plugin->id, revura::gear::PluginPlatform::current(), cancel);
    updater.set_state (states::ReadyToDownload { latestText->second, std::move (url) });
}

} // namespace

void check_for_updates_task (Updater& updater, bool manual, std::stop_token cancel)
{
    try
    {
        checkSteps (updater, manual, std::move (cancel));
    }
    catch (const revura::client::RequestCancelled&)
    {
        // Listed before the std::exception handler so that a cancel skips the error log.
        throw;
    }
    catch (const std::exception& error)
    {
        logTo (updaterLogTarget, Level::Error, std::string ("Error checking for updates: ") + error.what());
        throw;
    }
}

} // namespace dedivu_updater
