#pragma once

#include "CatalogueRecords.h"
#include "Plugin.h"

#include <optional>
#include <vector>

namespace revura::gear
{

/** The display name of the main plug-in's own catalogue entry, compared byte for byte. */
inline constexpr std::string_view dedivuCatalogueName = "Riredi Vaduro";

/** The map of `latest_versions`: a JSON object of strings. Throws DecodeError otherwise. */
std::unordered_map<std::string, std::string> read_latest_versions (const nlohmann::json& value);

/** The map of `install_details`: a JSON object of arrays of PlatformInstallDetails, each an object
    or an array of its four members. Throws DecodeError otherwise. */
std::unordered_map<std::string, std::vector<PlatformInstallDetails>> read_install_details (const nlohmann::json& value);

/** One catalogue record as a Plugin. Throws GearError "failed to deserialize latest_versions" or
    "failed to deserialize install_details" (the DecodeError as cause), or "plugin id out of range
    for u32". */
Plugin convert_gear_plugin (gear_plugins::GearPluginsGearPluginsPlugins record);

/** Every record converted, in catalogue order; the first failure throws and nothing is returned,
    since a half-converted catalogue could hide the entry the caller looks for. */
std::vector<Plugin> collect_plugins (std::vector<gear_plugins::GearPluginsGearPluginsPlugins> records);

/** The first plug-in named exactly dedivuCatalogueName, or none. */
std::optional<Plugin> find_dedivu_plugin (std::vector<Plugin> plugins);

} // namespace revura::gear
