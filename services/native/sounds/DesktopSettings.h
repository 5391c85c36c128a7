#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace revura::services::sounds
{

/** The desktop application's release channels, in scan order; each keeps its settings in a
    folder of its own under the local application-data folder.
*/
inline constexpr std::array<std::string_view, 5> channelSettingsFolders {
    "RevuraSettings", "RevuraSettingsBeta", "RevuraSettingsAlpha", "RevuraSettingsCanary", "RevuraSettingsDev",
};

using Channel = std::size_t;

/** The channel's settings folder. Throws NativeError "Unable to determine local data directory". */
std::filesystem::path channelSettingsDirectory (Channel channel);

/** The channel whose "appState.json" was written last (ties keep the lower index), or none when
    no channel has one. Throws NativeError for the known folder or a metadata failure other than
    "not found" ("failed to read metadata for <file>"). The files are never opened.
*/
std::optional<Channel> lastUsedChannel();

/** The "revura_folder" that the user's "settings.json" of the channel names, or none (a missing
    file or key, or null). Throws NativeError for any other read failure or invalid settings.
*/
std::optional<std::filesystem::path> readChannelUserSettings (std::string_view userId, Channel channel);

} // namespace revura::services::sounds
