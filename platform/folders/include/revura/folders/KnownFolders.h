#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace revura::folders
{

/** Where the user's known folders lie, as one value.

    On Linux these are the XDG folders: LocalAppData is $XDG_DATA_HOME (~/.local/share),
    RoamingAppData is $XDG_CONFIG_HOME (~/.config), the cache is $XDG_CACHE_HOME (~/.cache), the
    profile is $HOME, and Documents and Downloads lie in the profile. "USERPROFILE" and "SYSTEMDRIVE" are kept as the environment
    values of those names; SYSTEMDRIVE stands for the folder of the system drive ("/" by default).
    A member that is empty could not be determined.
*/
struct KnownFolderLocations
{
    std::optional<std::filesystem::path> localAppData;
    std::optional<std::filesystem::path> roamingAppData;
    std::optional<std::filesystem::path> cache;
    std::optional<std::filesystem::path> profile;
    std::optional<std::filesystem::path> documents;
    std::optional<std::filesystem::path> downloads;
    std::optional<std::string> userProfileVariable;
    std::optional<std::string> systemDriveVariable;

    /** The folders of the current user, read from the environment and the password database. */
    static KnownFolderLocations fromEnvironment();

    /** Every folder inside root: root/"home" is the profile with ".local/share", ".config",
        ".cache", "Documents" and "Downloads" in it; SYSTEMDRIVE is root/"system-drive"; USERPROFILE is unset.
        Nothing is created.
    */
    static KnownFolderLocations underRoot (const std::filesystem::path& root);
};

/** The known folders in force: those of a ScopedKnownFolders when one is alive, otherwise read
    afresh from the environment on every call.

    Threads: any thread.
*/
KnownFolderLocations currentKnownFolders();

/** Points the provider at other folders for as long as it lives, then restores what was in force.

    Meant for tests. Threads: create and destroy on one thread; nest strictly.
*/
class ScopedKnownFolders
{
public:
    explicit ScopedKnownFolders (KnownFolderLocations locations);
    ~ScopedKnownFolders();

    ScopedKnownFolders (const ScopedKnownFolders&) = delete;
    ScopedKnownFolders& operator= (const ScopedKnownFolders&) = delete;

private:
    std::optional<KnownFolderLocations> previous;
};

} // namespace revura::folders
