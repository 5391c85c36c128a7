#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace revura::services::presets
{

/** What a preset operation is asked about; every text is valid UTF-8. */
struct PresetRequest
{
    std::string pluginName;
    std::string packName;
    std::string filename;
    std::string uuid;
    std::string revuraFolder;
};

/** The installed preset's path: in the instrument's own folder first, then in the fallback
    folder under the sounds folder; none when neither holds it. Throws NativeError when a name
    would leave its folder.
*/
std::optional<std::filesystem::path> existingPresetPathForPlugin (const PresetRequest& request);

/** Where the preset file is to be written; its pack folder exists on return. The instrument's
    folder is used when it can be created, the fallback folder otherwise. Throws NativeError when
    a name would leave its folder or the fallback pack folder cannot be created.
*/
std::filesystem::path ensurePresetDestinationForPlugin (const PresetRequest& request);

} // namespace revura::services::presets
