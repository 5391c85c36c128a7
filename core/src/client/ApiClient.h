#pragma once

#include "client/HttpRequest.h"
#include "gear/CatalogueRequests.h"
#include "gear/Plugin.h"

#include <array>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace revura::client
{

/** Where the three catalogue environments live, as base URLs without the "/graphql" path:
    index 0 the local development service, 1 pre-production, 2 production; and how the updater's
    requests (catalogue and installer downloads) reach them. */
struct CatalogueEndpoints
{
    std::array<std::string, 3> baseUrls;
    TransportSettings transport {};

    static CatalogueEndpoints defaults();
};

/** The maker's catalogue as the updater asks it: the two GraphQL operations with the product's
    User-Agent and, once credentials arrived, the user's access token.

    Threads: the requests may run on any thread together; setting or clearing the access token
    must not overlap with them (the updater's command loop serialises both).
*/
class ApiClient
{
public:
    ApiClient (int environment, std::string productName, CatalogueEndpoints endpoints = CatalogueEndpoints::defaults());

    /** e.g. "Revura Plugin Dedivu/0.2.0 (linux; x86_64)": this build's platform and architecture. */
    std::string user_agent() const;

    void set_access_token (std::string token) { accessToken = std::move (token); }
    void clear_access_token() { accessToken.reset(); }

    /** The catalogue's plug-ins. Throws GearError with the operation's texts, HttpError, or RequestCancelled. */
    std::vector<gear::Plugin> get_gear_plugins (std::stop_token cancel) const;

    /** The installer's address in serialised form. Every failure but cancel throws GearError
        "Unable to get updater url" with the failure as cause. */
    std::string get_gear_plugin_installer_url (std::uint32_t pluginId, const gear::PluginPlatform& platform,
                                               std::stop_token cancel) const;

    /** "https://" + host + "/graphql" for the configured environment. */
    const std::string& endpoint() const noexcept { return endpointUrl; }

    /** The time limits and trusted authorities of every request of the updater. */
    const TransportSettings& transport() const noexcept { return transportSettings; }

    /** The largest catalogue reply read; a longer one is a transport failure. */
    static constexpr std::size_t maxReplyBytes = 16 * 1024 * 1024;

private:
    std::string post (const std::string& body, std::stop_token cancel) const;

    std::string productName;
    std::string endpointUrl;
    TransportSettings transportSettings;
    std::optional<std::string> accessToken;
};

} // namespace revura::client
