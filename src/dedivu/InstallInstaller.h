#pragma once

#include "gear/PluginFinder.h"
#include "src/dedivu/Updater.h"

#include <revura/process/ProcessLauncher.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace dedivu_updater
{

/** What the install step reaches outside the updater: how an installer gets administrator
    rights and how installed plug-ins are found. Tests replace both. */
struct InstallerEnvironment
{
    revura::process::ElevationStep elevation = revura::process::pkexecElevation();
    std::function<std::shared_ptr<const revura::gear::PluginFinder>()> makeFinder = defaultFinder;

    /** The Linux finder over ~/.vst3 and the system VST3 folders. */
    static std::shared_ptr<const revura::gear::PluginFinder> defaultFinder();
};

/** The marker by which an executable installer asks to run with administrator rights: this text
    anywhere in its first 64 KiB (a line of a shell installer, or a string of a binary one). */
inline constexpr std::string_view elevationMarker = "REVURA_INSTALLER_NEEDS_ROOT=1";

/** The profile's ".vst3" folder, where archives install; none without a known profile. */
std::optional<std::filesystem::path> user_plugin_folder();

/** Runs a downloaded installer and verifies what it installed.

    Publishes Installing, writes "Installing..." to standard output, then by the file's name:
    - ".tar.gz", ".tgz", ".zip": a per-user archive of plug-in bundles, installed into the
      profile's ".vst3" folder (install_bundle_archive);
    - ".run", ".sh": an executable installer, made executable for its owner and started without a
      shell, with a clean environment, no inherited descriptors and a session of its own; only an
      installer carrying elevationMarker goes through the environment's elevation step, and fails
      when that step tells from the exit status that the rights were refused. Otherwise its exit
      status is not read: the verification decides. What it writes to its standard output and
      error is logged at info level when it ends (its last 16 KiB).
    Then one scan of the installed plug-ins, matched against the saved install details: a copy
    whose version text equals version gives ReadyToRelaunch, none gives ReadyToInstall.

    Throws UpdaterError "Failed to convert installer path to string", "only .tar.gz, .tgz, .zip,
    .run, .sh files are supported", "Failed to execute installer command" (the cause says why:
    a missing, dismissed or refused elevation, a start that failed, a refused archive) or "Unable to verify after
    install", leaving the state at Installing; only the installer's output is logged. Throws TaskCancelled when
    cancel comes while it unpacks or waits: a started installer runs on and is reaped when it
    ends.

    Threads: the command loop's thread.
*/
void install_installer_task (Updater& updater, const std::filesystem::path& path, const std::string& version,
                             std::stop_token cancel, const InstallerEnvironment& environment);

} // namespace dedivu_updater
