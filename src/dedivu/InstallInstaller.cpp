/*
 * Installs a downloaded installer and verifies the result. install_installer_task chooses the kind
 * from the file name. Archives are unpacked into the profile's .vst3 folder. Executables are made
 * runnable, wrapped by the elevation step only when they carry the marker, and run with a clean
 * environment while a bounded tail of their output is kept for the log. Either kind's failure is
 * rewrapped as one UpdaterError with the cause nested. Afterwards one scan through the
 * environment's finder is matched against the saved install details, and the matched versions
 * decide between ReadyToRelaunch and ReadyToInstall.
 */
#include "src/dedivu/InstallInstaller.h"

#include "gear/InstalledPluginScan.h"
#include "gear/PluginFinderLinux.h"
#include "services/native/Utf8.h"
#include "src/dedivu/BundleArchive.h"
#include "src/dedivu/UpdateTasks.h"
#include "src/dedivu/UpdaterError.h"
#include "src/dedivu/UpdaterLog.h"

#include <revura/folders/KnownFolders.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace dedivu_updater
{
namespace
{
namespace fs = std::filesystem;

enum class InstallerKind { archive, executable };

// The name must be longer than the ending, so a file called just ".zip" or ".sh" has no kind and
// is refused.
std::optional<InstallerKind> kindOf (const std::string& fileName)
{
    for (const auto* ending : { ".tar.gz", ".tgz", ".zip" })
        if (fileName.size() > std::string_view (ending).size() && fileName.ends_with (ending))
            return InstallerKind::archive;
    for (const auto* ending : { ".run", ".sh" })
        if (fileName.size() > std::string_view (ending).size() && fileName.ends_with (ending))
            return InstallerKind::executable;
    return std::nullopt;
}

// Reads at most the first 64 KiB, and gcount trims the buffer to what was actually read. A short
// file is searched only over its real bytes, and one that cannot be opened yields an empty head
// and no elevation.
bool asksForElevation (const fs::path& installer)
{
    std::ifstream in (installer, std::ios::binary);
    std::string head (64 * 1024, '\0');
    in.read (head.data(), static_cast<std::streamsize> (head.size()));
    head.resize (static_cast<std::size_t> (in.gcount()));
    return head.find (elevationMarker) != std::string::npos;
}

void installArchive (const fs::path& archive, std::stop_token cancel)
{
    const auto folder = user_plugin_folder();
    if (! folder)
        throw UpdaterError ("no home folder to install the plug-in into");
    install_bundle_archive (archive, *folder, std::move (cancel));
}

/** The end of what an installer wrote, at most limit bytes of it, and how much it wrote in all. */
class OutputTail
{
public:
    static constexpr std::size_t limit = 16 * 1024;

    // Counts every byte but keeps only the last limit of them. With limit 16384, pieces of 10000
    // and then 10000 bytes keep 16384 bytes and total 20000. A single piece of limit bytes or more
    // replaces the kept text with its own tail.
    void add (std::string_view piece)
    {
        total += piece.size();
        if (piece.size() >= limit)
        {
            kept.assign (piece.substr (piece.size() - limit));
            return;
        }
        kept.append (piece);
        if (kept.size() > limit)
            kept.erase (0, kept.size() - limit);
    }

    void log() const
    {
        if (total == 0)
            return;
        // With total 20000 and 16384 kept, the heading reads "Installer output (its last 16384 of
        // 20000 bytes): "; when nothing was dropped it is the short form.
        const auto heading = total > kept.size()
                                 ? "Installer output (its last " + std::to_string (kept.size()) + " of " + std::to_string (total) + " bytes): "
                                 : std::string ("Installer output: ");
        logTo (updaterLogTarget, Level::Info, heading + revura::services::utf8::decodeLossy (kept));
    }

private:
    std::string kept;
    std::uint64_t total = 0;
};

void runExecutable (const fs::path& installer, std::stop_token cancel, const InstallerEnvironment& environment)
{
    std::error_code error;
    // replace sets exactly read, write and execute for the owner and clears every group and other
    // bit.
    fs::permissions (installer, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error)
        throw UpdaterError ("unable to make the installer executable: " + error.message());

    std::vector<std::string> commandLine { installer.string() };
    const bool elevated = asksForElevation (installer);
    if (elevated)
    {
        auto elevatedCommandLine = environment.elevation.commandLine (commandLine);
        // An elevation step that yields no command line means no way to gain the rights, which
        // fails before anything starts.
        if (! elevatedCommandLine)
            throw UpdaterError ("the installer was not given administrator rights");
        commandLine = std::move (*elevatedCommandLine);
    }

    // Its output goes to the log, never to the host's standard output.
    OutputTail output;
    auto child = revura::process::ChildProcess::spawn (commandLine, revura::process::cleanEnvironment());
    // wait yields no status when cancel fires; output pieces reach the tail through the callback
    // while the child runs.
    const auto status = child.wait (std::move (cancel), [&output] (std::string_view piece) { output.add (piece); });
    // Logged before the cancel and refusal checks, so the output reaches the log in every outcome.
    output.log();
    if (! status)
        throw TaskCancelled {}; // the installer runs on; the reaper collects it when it ends
    // Only an elevated run has its exit status read, through the refusal check; a plain
    // installer's status is ignored.
    if (elevated && environment.elevation.refusal)
        if (auto refusal = environment.elevation.refusal (*status))
            throw UpdaterError ("the installer was not given administrator rights: " + *refusal);
}

std::string debugList (const std::vector<revura::gear::InstalledPlugin>& plugins)
{
    std::ostringstream text;
    text << "[";
    for (std::size_t i = 0; i < plugins.size(); ++i)
        text << (i == 0 ? "" : ", ") << plugins[i];
    text << "]";
    return text.str();
}

// One install detail may match several installed copies, and all of them are collected so any one
// with the right version confirms the install. With no saved details there is nothing to match
// against, so verification fails.
std::vector<revura::gear::InstalledPlugin> installedCopies (const Updater& updater, const InstallerEnvironment& environment)
{
    if (! updater.install_details)
        throw UpdaterError ("No install details available to verify installation");
    const auto finder = environment.makeFinder();
    const auto plugins = revura::gear::get_all_installed_plugins (finder);
    std::vector<revura::gear::InstalledPlugin> matching;
    for (const auto& detail : *updater.install_details)
    {
        auto found = revura::gear::find_installed_plugin (detail, plugins, *finder);
        matching.insert (matching.end(), std::make_move_iterator (found.begin()), std::make_move_iterator (found.end()));
    }
    return matching;
}

} // namespace

std::optional<fs::path> user_plugin_folder()
{
    const auto profile = revura::folders::currentKnownFolders().profile;
    if (! profile)
        return std::nullopt;
    return *profile / ".vst3";
}

std::shared_ptr<const revura::gear::PluginFinder> InstallerEnvironment::defaultFinder()
{
    return std::make_shared<revura::gear::PluginFinderLinux>();
}

void install_installer_task (Updater& updater, const fs::path& path, const std::string& version, std::stop_token cancel,
                             const InstallerEnvironment& environment)
{
    updater.set_state (states::Installing { version, path });
    // Flushed at once so the line appears before a possibly long installer run.
    std::fputs ("Installing...\n", stdout); // a failing write changes nothing
    std::fflush (stdout);

    // The path must be valid UTF-8 before anything is run or unpacked.
    if (! revura::services::utf8::isValid (path.string()))
        throw UpdaterError ("Failed to convert installer path to string");
    const auto kind = kindOf (path.filename().string());
    if (! kind)
        throw UpdaterError ("only .tar.gz, .tgz, .zip, .run, .sh files are supported");

    try
    {
        if (*kind == InstallerKind::archive)
            installArchive (path, cancel);
        else
            runExecutable (path, cancel, environment);
    }
    catch (const std::exception&)
    {
        // Either kind's failure is rethrown as one message with the original exception nested as
        // its cause.
        throw UpdaterError ("Failed to execute installer command", std::current_exception());
    }

    std::vector<revura::gear::InstalledPlugin> matching;
    try
    {
        matching = installedCopies (updater, environment);
    }
    catch (const std::exception&)
    {
        throw UpdaterError ("Unable to verify after install", std::current_exception());
    }
    logTo (updaterLogTarget, Level::Debug, "Installed plugins matching install details: " + debugList (matching));

    // Versions are compared as exact text, so an installed "1.2" does not confirm a version of
    // "1.2.0".
    const bool confirmed = std::any_of (matching.begin(), matching.end(), [&] (const auto& copy) { return copy.version == version; });
    // ReadyToInstall keeps the installer path along with the version.
    if (confirmed)
        updater.set_state (states::ReadyToRelaunch { version });
    else
        updater.set_state (states::ReadyToInstall { version, path });
}

} // namespace dedivu_updater
