/*
 * Builds the compact JSON request bodies of the two catalogue operations; both go through
 * envelope, so every body has the same shape.
 */
#include "CatalogueRequests.h"

#include <nlohmann/json.hpp>

namespace revura::gear
{
namespace
{
std::string envelope (nlohmann::ordered_json variables, std::string_view query, std::string_view operationName)
{
    nlohmann::ordered_json body;
    // ordered_json keeps insertion order, so the dump always reads variables, then query, then
    // operationName.
    body["variables"] = std::move (variables);
    body["query"] = query;
    body["operationName"] = operationName;
    return body.dump();
}
} // namespace

std::string gear_plugins_request_body()
{
    // The operation takes no variables, so the null argument becomes "variables":null in the body.
    return envelope (nullptr, gearPluginsQuery, "GearPlugins");
}

std::string gear_plugin_installer_request_body (const GearPluginInstallerVariables& variables)
{
    nlohmann::ordered_json values;
    values["pluginId"] = variables.pluginId;
    values["platform"] = variables.platform.name;
    return envelope (std::move (values), gearPluginInstallerQuery, "GearPluginInstaller");
}

} // namespace revura::gear
