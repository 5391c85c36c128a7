/*
 * Wraps the services' C entry points. Strings go in either as a data pointer and size or as the
 * address of a std::string. Any failure comes back in an error slot, which throwOnError turns into
 * a thrown BridgeError. Returned text is moved out through takeString, and returned objects are
 * wrapped in a BridgeBox, which later hands them back through each class's release. The two extern
 * C functions at the end let the services read a std::string whose address they were given.
 */
#include "services/PluginServices.h"

#include "services/bridge/EntryPoints.h"

namespace plugin_services
{
using revura::services::BridgeError;
using revura::services::BridgeErrorSlot;
using revura::services::BridgeString;
using revura::services::takeString;

namespace
{
void throwOnError (BridgeErrorSlot slot)
{
    // A null message means success. On failure, BridgeError takes ownership of the buffer in the
    // slot.
    if (slot.message != nullptr)
        throw BridgeError (slot.message, slot.length);
}
} // namespace

std::string RevuraFolder::path() const
{
    return takeString (revura_services_revura_folder_path (this));
}

void RevuraFolder::release (RevuraFolder* folder) noexcept
{
    revura_services_revura_folder_release (folder);
}

void ProxyResponse::release (ProxyResponse* response) noexcept
{
    revura_services_proxy_response_release (response);
}

void init_logging (BridgeStr level)
{
    throwOnError (revura_services_init_logging (level.data(), level.size()));
}

BridgeBox<RevuraFolder> new_revura_folder (RevuraEnvironment environment, BridgeStr userId, BridgeStr folderId)
{
    // folder starts as null. If the call throws, fromRaw is never reached and nothing is owned.
    RevuraFolder* folder = nullptr;
    throwOnError (revura_services_new_revura_folder (static_cast<std::uint8_t> (environment),
                                                     userId.data(), userId.size(),
                                                     folderId.data(), folderId.size(), &folder));
    return BridgeBox<RevuraFolder>::fromRaw (folder);
}

std::string existing_preset_path_for_plugin (const std::string& pluginName, const std::string& packName,
                                             const std::string& filename, const std::string& uuid,
                                             const std::string& revuraFolder)
{
    BridgeString path;
    // Each std::string is passed by address, and the services read it back through
    // revura_bridge_std_string_data and revura_bridge_std_string_size.
    throwOnError (revura_services_existing_preset_path_for_plugin (&pluginName, &packName, &filename, &uuid, &revuraFolder, &path));
    return takeString (path);
}

std::string ensure_preset_destination_for_plugin (const std::string& pluginName, const std::string& packName,
                                                  const std::string& filename, const std::string& uuid,
                                                  const std::string& revuraFolder)
{
    BridgeString path;
    throwOnError (revura_services_ensure_preset_destination_for_plugin (&pluginName, &packName, &filename, &uuid, &revuraFolder, &path));
    return takeString (path);
}

BridgeBox<ProxyResponse> proxy_post_request (const std::string& url, const std::string& body, const std::stop_token& stop)
{
    ProxyResponse* response = nullptr;
    // The stop token is passed by address, so it must outlive this call, which blocks until the
    // request ends.
    throwOnError (revura_services_proxy_post_request (&url, &body, &stop, &response));
    return BridgeBox<ProxyResponse>::fromRaw (response);
}

BridgeBox<ProxyResponse> proxy_post_form_data_request (const std::string& url, const std::string& fieldsJson, const std::stop_token& stop)
{
    ProxyResponse* response = nullptr;
    throwOnError (revura_services_proxy_post_form_data_request (&url, &fieldsJson, &stop, &response));
    return BridgeBox<ProxyResponse>::fromRaw (response);
}

std::string get_body (const ProxyResponse& response)
{
    return takeString (revura_services_proxy_response_body (&response));
}

std::int32_t get_status (const ProxyResponse& response)
{
    // The status is returned as the services give it, with no error slot to check.
    return revura_services_proxy_response_status (&response);
}

} // namespace plugin_services

// The services call this with the addresses passed above. text must be non-null, and the pointer
// stays valid only while that string is unchanged.
extern "C" const char* revura_bridge_std_string_data (const std::string* text) noexcept
{
    return text->data();
}

extern "C" std::size_t revura_bridge_std_string_size (const std::string* text) noexcept
{
    return text->size();
}
