#pragma once

#include "services/bridge/BridgeString.h"

#include <cstddef>
#include <stop_token>
#include <cstdint>
#include <string>

namespace plugin_services
{
class RevuraFolder;
class ProxyResponse;
}

namespace revura::services
{

/** The result of a fallible entry point: null on success, otherwise an error text allocated with
    revura_bridge_allocate_error, which the caller then owns.
*/
struct BridgeErrorSlot
{
    char* message = nullptr;
    std::size_t length = 0;
};

} // namespace revura::services

/** The plain entry points of the services. None of them lets an exception out: a failure, and
    any internal fault, comes back in the error slot, and nothing is written to the out-slot then.
*/
extern "C"
{
    revura::services::BridgeErrorSlot revura_services_init_logging (const char* level, std::size_t levelLength) noexcept;

    revura::services::BridgeErrorSlot revura_services_new_revura_folder (std::uint8_t environment,
                                                                        const char* userId, std::size_t userIdLength,
                                                                        const char* folderId, std::size_t folderIdLength,
                                                                        plugin_services::RevuraFolder** out) noexcept;
    revura::services::BridgeString revura_services_revura_folder_path (const plugin_services::RevuraFolder* folder) noexcept;
    void revura_services_revura_folder_release (plugin_services::RevuraFolder* folder) noexcept;

    revura::services::BridgeErrorSlot revura_services_existing_preset_path_for_plugin (
        const std::string* pluginName, const std::string* packName, const std::string* filename,
        const std::string* uuid, const std::string* revuraFolder, revura::services::BridgeString* out) noexcept;
    revura::services::BridgeErrorSlot revura_services_ensure_preset_destination_for_plugin (
        const std::string* pluginName, const std::string* packName, const std::string* filename,
        const std::string* uuid, const std::string* revuraFolder, revura::services::BridgeString* out) noexcept;

    revura::services::BridgeErrorSlot revura_services_proxy_post_request (const std::string* url, const std::string* body,
                                                                         const std::stop_token* stop,
                                                                         plugin_services::ProxyResponse** out) noexcept;
    revura::services::BridgeErrorSlot revura_services_proxy_post_form_data_request (const std::string* url,
                                                                                   const std::string* fieldsJson,
                                                                                   const std::stop_token* stop,
                                                                                   plugin_services::ProxyResponse** out) noexcept;
    revura::services::BridgeString revura_services_proxy_response_body (const plugin_services::ProxyResponse* response) noexcept;
    std::int32_t revura_services_proxy_response_status (const plugin_services::ProxyResponse* response) noexcept;
    void revura_services_proxy_response_release (plugin_services::ProxyResponse* response) noexcept;

    /** The core's accessors through which the services read a caller's standard string. */
    const char* revura_bridge_std_string_data (const std::string* text) noexcept;
    std::size_t revura_bridge_std_string_size (const std::string* text) noexcept;
}
