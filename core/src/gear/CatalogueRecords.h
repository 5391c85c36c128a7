#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace revura::gear
{

/** Where in the query a GraphQL error lies. */
struct GraphQLErrorLocation
{
    std::int64_t line = 0;
    std::int64_t column = 0;
};

/** One step of a GraphQL error's path: a member name or a list index. */
using GraphQLPathSegment = std::variant<std::string, std::int64_t>;

/** An error record of a GraphQL response, read only to be reported. */
struct GraphQLError
{
    std::string message;
    std::optional<std::vector<GraphQLErrorLocation>> locations;
    std::optional<std::vector<GraphQLPathSegment>> path;
    std::optional<nlohmann::json> extensions;
};

/** The response envelope of a catalogue operation; `Data` is the operation's data record. */
template <typename Data>
struct Response
{
    std::optional<Data> data;
    std::optional<std::vector<GraphQLError>> errors;
    std::optional<nlohmann::json> extensions; // decoded, not used
};

namespace gear_plugins
{
    struct GearPluginsGearPluginsPluginsManufacturer
    {
        std::string name;
    };

    /** The catalogue's record of one plug-in; the two maps are held undecoded until conversion. */
    struct GearPluginsGearPluginsPlugins
    {
        std::int64_t id = 0;
        std::optional<std::string> display_name;
        GearPluginsGearPluginsPluginsManufacturer manufacturer;
        bool is_revura = false;
        nlohmann::json latest_versions;
        nlohmann::json install_details;
    };

    struct GearPluginsGearPlugins
    {
        std::vector<GearPluginsGearPluginsPlugins> plugins;
    };

    struct ResponseData
    {
        GearPluginsGearPlugins gearPlugins;
    };
} // namespace gear_plugins

namespace gear_plugin_installer
{
    struct GearPluginInstallerGearPluginInstaller
    {
        std::string url;
    };

    struct ResponseData
    {
        GearPluginInstallerGearPluginInstaller gearPluginInstaller;
    };
} // namespace gear_plugin_installer

} // namespace revura::gear
