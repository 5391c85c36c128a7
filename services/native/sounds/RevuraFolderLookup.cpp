/*
 * Finds or creates the user's sounds folder. locateRevuraFolder first asks the desktop
 * application's settings for a folder: it reads the last used channel, or, when that cannot be
 * determined, the first channel that names one. It uses that folder if the probe finds it usable.
 * Otherwise defaultFolderCandidates tries Documents/N and then Documents/"N - user", and finally
 * marks Documents/"N - user - folderId". Failures while reading settings never reach the caller.
 * The home lookup and marker writing can throw NativeError, and newRevuraFolder checks the ids
 * first.
 */
#include "services/native/sounds/RevuraFolderLookup.h"

#include "services/native/NativeError.h"
#include "services/native/PlainName.h"
#include "services/native/logging/LogFacade.h"
#include "services/native/sounds/DesktopSettings.h"
#include "services/native/sounds/FolderMarker.h"

#include <revura/folders/KnownFolders.h>

#include <optional>
#include <string>
#include <system_error>

namespace revura::services::sounds
{
namespace fs = std::filesystem;

namespace
{
constexpr std::string_view logTarget = "revura_core::sounds::revura_folder";

// Prefers the user-profile variable when it is set and non-empty, and otherwise falls back to the
// known profile folder, which may itself be none.
std::optional<fs::path> homeFolder()
{
    const auto known = folders::currentKnownFolders();
    if (known.userProfileVariable && ! known.userProfileVariable->empty())
        return fs::path (*known.userProfileVariable);
    return known.profile;
}

// An unreadable or invalid channel settings file counts the same as a channel that names no
// folder.
std::optional<fs::path> folderOfChannel (std::string_view userId, Channel channel)
{
    try
    {
        return readChannelUserSettings (userId, channel);
    }
    catch (const NativeError&)
    {
        return std::nullopt;
    }
}

// When the last used channel cannot be told, the first channel that names a folder wins.
std::optional<fs::path> firstChannelNamingAFolder (std::string_view userId)
{
    // Channels are scanned in the order of channelSettingsFolders. A channel is skipped when its
    // folder path cannot be determined, its status cannot be read, or it does not exist.
    for (Channel channel = 0; channel < channelSettingsFolders.size(); ++channel)
    {
        try
        {
            std::error_code error;
            if (! fs::exists (fs::status (channelSettingsDirectory (channel), error)) || error)
                continue;
        }
        catch (const NativeError&)
        {
            continue;
        }
        if (auto folder = folderOfChannel (userId, channel))
            return folder;
    }
    return std::nullopt;
}

std::optional<fs::path> folderFromSettings (std::string_view userId)
{
    try
    {
        // A found channel that names no folder gives none, with no scan of other channels. The
        // scan below runs only when lastUsedChannel throws.
        if (const auto channel = lastUsedChannel())
            return folderOfChannel (userId, *channel);
        return std::nullopt;
    }
    catch (const NativeError& error)
    {
        logging::log (logging::Level::Warn, logTarget,
                      std::string ("failed to determine last channel used, falling back to all channels: ") + error.what());
    }
    return firstChannelNamingAFolder (userId);
}
} // namespace

std::string_view environmentFolderName (RevuraEnvironment environment)
{
    switch (environment)
    {
        case RevuraEnvironment::Staging: return "RevuraStaging";
        case RevuraEnvironment::Local: return "RevuraLocal";
        case RevuraEnvironment::Production: break;
    }
    return "Revura";
}

// Example: byte 7 gives Production.
RevuraEnvironment environmentFromByte (std::uint8_t byte)
{
    switch (byte)
    {
        case 1: return RevuraEnvironment::Staging;
        case 2: return RevuraEnvironment::Local;
        default: return RevuraEnvironment::Production;
    }
}

fs::path defaultFolderCandidates (const fs::path& home, RevuraEnvironment environment,
                                  std::string_view userId, std::string_view folderId)
{
    const auto documents = home / "Documents";
    const std::string name (environmentFolderName (environment));
    const auto withUser = name + " - " + std::string (userId);

    // Example: Production with user "u" tries Documents/Revura first, then Documents/"Revura - u".
    for (const auto& candidate : { documents / name, documents / withUser })
        if (probeFolderUsable (candidate, folderId) == ProbeResult::Usable)
            return ensureFolderMarker (candidate, folderId);

    // The last resort is not probed. If it cannot be created or written, writeFolderMarker throws.
    return writeFolderMarker (documents / (withUser + " - " + std::string (folderId)), folderId);
}

fs::path locateRevuraFolder (RevuraEnvironment environment, std::string_view userId, std::string_view folderId)
{
    const auto fromSettings = folderFromSettings (userId);

    const auto home = homeFolder();
    if (! home)
        throw NativeError ("could not determine home directory");

    // A settings folder that is missing but creatable counts as usable. One marked for another id,
    // or lying under a marked ancestor, falls through to the default folders.
    if (fromSettings && probeFolderUsable (*fromSettings, folderId) == ProbeResult::Usable)
        return ensureFolderMarker (*fromSettings, folderId);

    return defaultFolderCandidates (*home, environment, userId, folderId);
}

fs::path newRevuraFolder (RevuraEnvironment environment, std::string_view userId, std::string_view folderId)
{
    // Emptiness is checked for both ids before either plain-name check, so an empty id always gets
    // the "must not be empty" message.
    for (const auto id : { userId, folderId })
        if (id.empty())
            throw NativeError ("value must not be empty");
    for (const auto id : { userId, folderId })
        if (! isPlainName (id))
            throw NativeError ("value must be a plain name, not a path");

    return locateRevuraFolder (environment, userId, folderId);
}

} // namespace revura::services::sounds
