#pragma once

#include "Plugin.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace revura::gear
{

/** The query texts of the two catalogue operations, each line ended by a line feed. */
inline constexpr std::string_view gearPluginsQuery =
    "query GearPlugins {\n"
    "  gearPlugins {\n"
    "    plugins {\n"
    "      id\n"
    "      display_name\n"
    "      manufacturer {\n"
    "        name\n"
    "      }\n"
    "      is_revura\n"
    "      latest_versions\n"
    "      install_details\n"
    "    }\n"
    "  }\n"
    "}\n";

inline constexpr std::string_view gearPluginInstallerQuery =
    "query GearPluginInstaller($pluginId: String!, $platform: PluginPlatform!) {\n"
    "  gearPluginInstaller(pluginId: $pluginId, platform: $platform) {\n"
    "    url\n"
    "  }\n"
    "}\n";

/** The catalogue's platform enumeration, carried as its text: "darwin", "windows", "linux" or any other name. */
struct PluginPlatform
{
    std::string name;

    /** The platform of this build (currentPlatformName). */
    static PluginPlatform current() { return { std::string (currentPlatformName) }; }
    static PluginPlatform windows() { return { "windows" }; }
    static PluginPlatform darwin() { return { "darwin" }; }
};

struct GearPluginInstallerVariables
{
    std::string pluginId; // decimal, as the operation declares a String
    PluginPlatform platform;

    static GearPluginInstallerVariables forPlugin (std::uint32_t id, PluginPlatform platform)
    {
        return { std::to_string (id), std::move (platform) };
    }
};

/** The compact request bodies: {"variables":...,"query":...,"operationName":...}. */
std::string gear_plugins_request_body();
std::string gear_plugin_installer_request_body (const GearPluginInstallerVariables& variables);

} // namespace revura::gear
