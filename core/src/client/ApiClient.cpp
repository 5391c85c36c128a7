/*
 * Builds the catalogue's GraphQL requests, posts them through sendRequest and decodes the replies
 * into plug-ins or an installer URL. Every body is posted with the product's User-Agent and, once
 * set, a bearer token. Replies are decoded whatever their HTTP status; GraphQL errors are checked
 * before data, and decode and missing-data failures become GearError. The installer query wraps
 * every failure except a cancel in one GearError.
 */
#include "client/ApiClient.h"

#include "client/AbsoluteUrl.h"
#include "client/HttpRequest.h"
#include "gear/CatalogueResponses.h"
#include "gear/GearError.h"
#include "gear/PluginConversion.h"

#include <nlohmann/json.hpp>

namespace revura::client
{
namespace
{

std::string renderErrors (const std::vector<gear::GraphQLError>& errors)
{
    auto list = nlohmann::ordered_json::array();
    for (const auto& error : errors)
    {
        nlohmann::ordered_json entry { { "message", error.message } };
        if (error.locations)
        {
            auto locations = nlohmann::ordered_json::array();
            for (const auto& location : *error.locations)
                locations.push_back ({ { "line", location.line }, { "column", location.column } });
            entry["locations"] = std::move (locations);
        }
        if (error.path)
        {
            auto path = nlohmann::ordered_json::array();
            for (const auto& segment : *error.path)
                std::visit ([&] (const auto& value) { path.push_back (value); }, segment);
            entry["path"] = std::move (path);
        }
        if (error.extensions)
            entry["extensions"] = *error.extensions;
        list.push_back (std::move (entry));
    }
    // The list is dumped compact; invalid UTF-8 in a message is replaced rather than making dump
    // throw.
    return list.dump (-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

template <typename Data>
const Data& requireData (const gear::Response<Data>& response, const std::string& operation)
{
    // Errors win even when data came too.
    if (response.errors && ! response.errors->empty())
        throw gear::GearError (operation + " GraphQL errors: " + renderErrors (*response.errors));
    if (! response.data)
        throw gear::GearError (operation + " response missing data");
    return *response.data;
}

template <typename Parse>
auto decodeBody (const std::string& body, Parse parse)
{
    // Only DecodeError is turned into GearError, keeping it as the cause; transport errors and
    // cancels pass through unchanged.
    try
    {
        return parse (body);
    }
    catch (const gear::DecodeError&)
    {
        throw gear::GearError ("error decoding response body", std::current_exception());
    }
}

} // namespace

CatalogueEndpoints CatalogueEndpoints::defaults()
{
    return { { "https://localhost:4001", "https://catalogue.preprod.revura.audio", "https://catalogue.revura.audio" } };
}

ApiClient::ApiClient (int environment, std::string product, CatalogueEndpoints endpoints)
    : productName (std::move (product)),
      endpointUrl (endpoints.baseUrls.at (static_cast<std::size_t> (environment >= 0 && environment <= 2 ? environment : 2)) + "/graphql"),
      transportSettings (std::move (endpoints.transport))
{
}

std::string ApiClient::user_agent() const
{
    // The version in the agent is fixed text, not read from the build.
    return productName + "/0.2.0 (" + std::string (gear::currentPlatformName) + "; " + std::string (gear::currentArchitectureName) + ")";
}

std::string ApiClient::post (const std::string& body, std::stop_token cancel) const
{
    HttpRequest request { endpointUrl, { "User-Agent: " + user_agent(), "Content-Type: application/json" }, body, "POST", transportSettings };
    if (accessToken)
        request.headers.push_back ("Authorization: Bearer " + *accessToken);
    // The HTTP status is dropped; an error status whose body is not a catalogue reply fails when
    // it is decoded.
    return sendRequest (request, maxReplyBytes, std::move (cancel)).body; // every status is decoded like any other
}

std::vector<gear::Plugin> ApiClient::get_gear_plugins (std::stop_token cancel) const
{
    auto body = post (gear::gear_plugins_request_body(), std::move (cancel));
    auto response = decodeBody (body, [] (const std::string& b) { return gear::parse_gear_plugins_response (b); });
    // auto copies the data out of the response, so the move below takes the plug-ins from that
    // copy.
    auto data = requireData (response, "gearPlugins");
    return gear::collect_plugins (std::move (data.gearPlugins.plugins));
}

std::string ApiClient::get_gear_plugin_installer_url (std::uint32_t pluginId, const gear::PluginPlatform& platform,
                                                      std::stop_token cancel) const
{
    try
    {
        auto body = post (gear::gear_plugin_installer_request_body (gear::GearPluginInstallerVariables::forPlugin (pluginId, platform)),
                          std::move (cancel));
        auto response = decodeBody (body, [] (const std::string& b) { return gear::parse_gear_plugin_installer_response (b); });
        const auto& data = requireData (response, "gearPluginInstaller");
        // The catalogue's URL text is normalised here, and text that is not an absolute URL is a
        // failure.
        auto url = parseAbsoluteUrl (data.gearPluginInstaller.url);
        if (! url)
            throw gear::GearError ("relative URL without a base");
        return *url;
    }
    catch (const RequestCancelled&)
    {
        throw;
    }
    catch (...)
    {
        throw gear::GearError ("Unable to get updater url", std::current_exception());
    }
}

} // namespace revura::client
