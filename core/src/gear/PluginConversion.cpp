/*
 * Converts catalogue records into Plugin values. The two free-form maps, which each record holds
 * as raw JSON, are read here through the RecordReader helpers, and the typed fields are copied
 * over. convert_gear_plugin wraps any DecodeError from a map in a GearError that names the field.
 * collect_plugins converts a whole list in order, and find_dedivu_plugin picks one entry by its
 * display name.
 */
#include "PluginConversion.h"

#include "GearError.h"
#include "RecordReader.h"

#include <algorithm>
#include <limits>

namespace revura::gear
{
namespace
{
PlatformInstallDetails readPlatformInstallDetails (const nlohmann::json& value, const std::string& pointer)
{
    // The indexes 0 to 3 passed to optional and pointerOf below follow this order of member names.
    const RecordReader record (nullptr, value, pointer, "PlatformInstallDetails",
                               { "filename", "registry_key", "bundle_identifier", "min_version" });
    return { readOptionalString (record.optional (0), record.pointerOf (0)),
             readOptionalString (record.optional (1), record.pointerOf (1)),
             readOptionalString (record.optional (2), record.pointerOf (2)),
             readOptionalString (record.optional (3), record.pointerOf (3)) };
}

const nlohmann::json& readObject (const nlohmann::json& value)
{
    // The empty pointer names the map itself, since pointers here are relative to the value being
    // read.
    if (! value.is_object())
        failInvalidType (value, "a map", "");
    return value;
}
} // namespace

std::unordered_map<std::string, std::string> read_latest_versions (const nlohmann::json& value)
{
    std::unordered_map<std::string, std::string> versions;
    for (const auto& [platform, version] : readObject (value).items())
        versions.emplace (platform, readString (version, JsonDocument::childPointer ("", platform)));
    return versions;
}

std::unordered_map<std::string, std::vector<PlatformInstallDetails>> read_install_details (const nlohmann::json& value)
{
    std::unordered_map<std::string, std::vector<PlatformInstallDetails>> details;
    for (const auto& [platform, list] : readObject (value).items())
    {
        const auto listPointer = JsonDocument::childPointer ("", platform);
        const auto& items = readArray (list, listPointer);
        // operator[] creates the entry before the list is read, so a platform with an empty array
        // still appears, with no entries.
        auto& entries = details[platform];
        for (std::size_t i = 0; i < items.size(); ++i)
            entries.push_back (readPlatformInstallDetails (items[i], JsonDocument::childPointer (listPointer, i)));
    }
    return details;
}

Plugin convert_gear_plugin (gear_plugins::GearPluginsGearPluginsPlugins record)
{
    Plugin plugin;
    try
    {
        plugin.latest_versions = read_latest_versions (record.latest_versions);
    }
    catch (const DecodeError&)
    {
        throw GearError ("failed to deserialize latest_versions", std::current_exception());
    }
    try
    {
        plugin.install_details = read_install_details (record.install_details);
    }
    catch (const DecodeError&)
    {
        throw GearError ("failed to deserialize install_details", std::current_exception());
    }
    // Checked only after both maps have read, so a record with bad maps and a bad id reports the
    // map failure; -1 and 4294967296 are both rejected.
    if (record.id < 0 || record.id > std::int64_t { std::numeric_limits<std::uint32_t>::max() })
        throw GearError ("plugin id out of range for u32");

    plugin.id = static_cast<std::uint32_t> (record.id);
    // A missing display name becomes empty text, which can never equal the non-empty
    // dedivuCatalogueName.
    plugin.display_name = std::move (record.display_name).value_or (std::string {});
    plugin.manufacturer.name = std::move (record.manufacturer.name);
    plugin.is_revura = record.is_revura;
    return plugin;
}

std::vector<Plugin> collect_plugins (std::vector<gear_plugins::GearPluginsGearPluginsPlugins> records)
{
    std::vector<Plugin> plugins;
    // One slot per record; since the first failure throws, nothing partial is returned.
    plugins.reserve (records.size());
    for (auto& record : records)
        plugins.push_back (convert_gear_plugin (std::move (record)));
    return plugins;
}

std::optional<Plugin> find_dedivu_plugin (std::vector<Plugin> plugins)
{
    // Compares byte for byte; when names repeat, the first match in catalogue order wins.
    const auto found = std::find_if (plugins.begin(), plugins.end(), [] (const Plugin& plugin) { return plugin.display_name == dedivuCatalogueName; });
    if (found == plugins.end())
        return std::nullopt;
    // The vector is owned by value, so the match is moved out rather than copied.
    return std::move (*found);
}

} // namespace revura::gear
