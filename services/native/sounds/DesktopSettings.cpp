/*
 * Locates the desktop app's per-channel settings under the local data folder. It picks the channel
 * whose appState.json was written last and reads a user's revura_folder setting from a channel.
 * Absent files count as no answer, while any other read fault or malformed content throws
 * NativeError.
 */
#include "services/native/sounds/DesktopSettings.h"

#include "services/native/NativeError.h"
#include "revura/files/ReadWholeFile.h"
#include "services/native/Utf8.h"

#include <revura/folders/KnownFolders.h>
#include <revura/json/DepthLimitedJson.h>

#include <nlohmann/json.hpp>

#include <system_error>

namespace revura::services::sounds
{
namespace fs = std::filesystem;

namespace
{
// A missing file, or a path part that is a file rather than a folder, both mean nothing is stored
// there.
bool isNotFound (const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}
} // namespace

fs::path channelSettingsDirectory (Channel channel)
{
    const auto localData = folders::currentKnownFolders().localAppData;
    if (! localData)
        throw NativeError ("Unable to determine local data directory");
    return *localData / channelSettingsFolders.at (channel);
}

std::optional<Channel> lastUsedChannel()
{
    std::optional<Channel> best;
    fs::file_time_type bestTime {};

    // Every channel is tried, and one without appState.json is skipped. The latest write time
    // wins, with the lower channel kept on a tie, and the result is none when no channel has the
    // file.
    for (Channel channel = 0; channel < channelSettingsFolders.size(); ++channel)
    {
        const auto appState = channelSettingsDirectory (channel) / "appState.json";
        std::error_code error;
        const auto written = fs::last_write_time (appState, error);
        if (error)
        {
            if (isNotFound (error))
                continue;
            throw NativeError ("failed to read metadata for " + appState.string());
        }
        if (! best || written > bestTime)
        {
            best = channel;
            bestTime = written;
        }
    }
    return best;
}

std::optional<fs::path> readChannelUserSettings (std::string_view userId, Channel channel)
{
    // The file sits at <channel folder>/users/default/<userId>/settings.json.
    const auto file = channelSettingsDirectory (channel) / "users" / "default" / fs::path (userId) / "settings.json";

    std::error_code error;
    const auto text = files::readWholeFile (file, error);
    if (isNotFound (error))
        return std::nullopt;
    if (error)
        throw NativeError ("failed to read " + file.string() + ": " + error.message());

    // The text must be valid UTF-8 before it is parsed; the error's description names the fault.
    if (const auto bad = utf8::findError (text))
        throw NativeError (bad->describe());

    // Another program's file: nested too deeply, it counts as invalid rather than being trusted.
    const auto settings = json::parseDepthLimited (text);
    if (settings.is_discarded() || ! settings.is_object())
        throw NativeError ("invalid settings in " + file.string());

    // A missing or null revura_folder means no folder is set, and any other non-string value is an
    // error. For example, {"revura_folder": null} gives none and {"revura_folder": 3} throws.
    const auto folder = settings.find ("revura_folder");
    if (folder == settings.end() || folder->is_null())
        return std::nullopt;
    if (! folder->is_string())
        throw NativeError ("invalid settings in " + file.string());
    return fs::path (folder->get<std::string>());
}

} // namespace revura::services::sounds
