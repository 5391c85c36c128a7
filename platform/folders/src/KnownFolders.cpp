/*
 * Works out the user's data, config, cache, profile, Documents and Downloads folders from HOME,
 * the password database and the XDG variables, or builds a fixed set under a root. A process-wide
 * optional guarded by one mutex can hold an override. currentKnownFolders returns a copy of it
 * when set and otherwise reads the environment anew, and ScopedKnownFolders installs an override
 * and later puts back whatever it replaced.
 */
#include "revura/folders/KnownFolders.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace revura::folders
{
namespace
{
std::optional<std::string> environmentValue (const char* name)
{
    // A variable that is set but empty gives an empty string, not nothing.
    if (const char* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

std::optional<std::filesystem::path> homeFolder()
{
    // An empty HOME counts as unset and falls through to the password database.
    if (const auto home = environmentValue ("HOME"); home && ! home->empty())
        return std::filesystem::path (*home);

    std::vector<char> buffer (16384);
    passwd entry {};
    passwd* result = nullptr;
    // The buffer is fixed at 16384 bytes; if the entry does not fit, getpwuid_r fails and no home
    // folder is returned.
    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr
        && result->pw_dir != nullptr && result->pw_dir[0] != '\0')
        return std::filesystem::path (result->pw_dir);
    return std::nullopt;
}

// The XDG rule: the variable when it holds an absolute path, otherwise the default in the home folder.
std::optional<std::filesystem::path> xdgFolder (const char* variable,
                                                const std::optional<std::filesystem::path>& home,
                                                const char* defaultInHome)
{
    // A relative value is ignored: XDG_CONFIG_HOME=config with home /u gives /u/.config.
    if (const auto value = environmentValue (variable); value && std::filesystem::path (*value).is_absolute())
        return std::filesystem::path (*value);
    if (home)
        return *home / defaultInHome;
    return std::nullopt;
}

std::mutex overrideMutex;
std::optional<KnownFolderLocations> overrideLocations;
} // namespace

KnownFolderLocations KnownFolderLocations::fromEnvironment()
{
    const auto home = homeFolder();
    KnownFolderLocations locations;
    locations.localAppData = xdgFolder ("XDG_DATA_HOME", home, ".local/share");
    locations.roamingAppData = xdgFolder ("XDG_CONFIG_HOME", home, ".config");
    locations.cache = xdgFolder ("XDG_CACHE_HOME", home, ".cache");
    locations.profile = home;
    if (home)
    {
        locations.documents = *home / "Documents";
        locations.downloads = *home / "Downloads";
    }
    locations.userProfileVariable = environmentValue ("USERPROFILE");
    // Unlike USERPROFILE, this member is always set: without the variable it is "/".
    locations.systemDriveVariable = environmentValue ("SYSTEMDRIVE").value_or ("/");
    return locations;
}

KnownFolderLocations KnownFolderLocations::underRoot (const std::filesystem::path& root)
{
    const auto home = root / "home";
    KnownFolderLocations locations;
    locations.localAppData = home / ".local" / "share";
    locations.roamingAppData = home / ".config";
    locations.cache = home / ".cache";
    locations.profile = home;
    locations.documents = home / "Documents";
    locations.downloads = home / "Downloads";
    locations.systemDriveVariable = (root / "system-drive").string();
    return locations;
}

KnownFolderLocations currentKnownFolders()
{
    {
        const std::scoped_lock lock (overrideMutex);
        if (overrideLocations)
            return *overrideLocations;
    }
    // Read outside the lock, so the environment and password lookups do not hold up other callers.
    return KnownFolderLocations::fromEnvironment();
}

ScopedKnownFolders::ScopedKnownFolders (KnownFolderLocations locations)
{
    const std::scoped_lock lock (overrideMutex);
    // previous receives whatever override was in force, or nothing at the outermost level, so the
    // destructor brings back either that override or reading from the environment.
    previous = std::exchange (overrideLocations, std::move (locations));
}

ScopedKnownFolders::~ScopedKnownFolders()
{
    const std::scoped_lock lock (overrideMutex);
    overrideLocations = std::move (previous);
}

} // namespace revura::folders
