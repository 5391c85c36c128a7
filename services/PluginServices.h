#pragma once

#include "services/bridge/BridgeBox.h"
#include "services/bridge/BridgeError.h"
#include "services/bridge/BridgeStr.h"
#include "services/bridge/BridgeString.h"
#include "services/bridge/RevuraEnvironment.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

namespace revura::services
{
struct HandleAccess;
}

/** The core's entry to the native services: folder lookup, preset folders, proxied requests and
    log forwarding.

    Every operation blocks its caller until the work is done and may be called from any thread.
    A failure throws revura::services::BridgeError with the services' text; a BridgeStr argument
    that is not UTF-8 throws std::invalid_argument before anything is called. Nothing else is
    thrown out of the services.
*/
namespace plugin_services
{
using revura::services::BridgeBox;
using revura::services::BridgeStr;
using revura::services::RevuraEnvironment;

/** The user's resolved sounds folder; owned by a BridgeBox.

    Threads: read and released on the message thread.
*/
class RevuraFolder final
{
public:
    RevuraFolder (const RevuraFolder&) = delete;
    RevuraFolder& operator= (const RevuraFolder&) = delete;

    /** The folder as UTF-8; bytes that are not UTF-8 become U+FFFD. */
    std::string path() const;

    static void release (RevuraFolder* folder) noexcept;

private:
    friend struct revura::services::HandleAccess;
    explicit RevuraFolder (std::filesystem::path path);
    ~RevuraFolder();

    std::filesystem::path nativePath;
};

/** The answer to a proxied POST: the body as text and the HTTP status; owned by a BridgeBox.

    Threads: used and released on the pool worker that made the request.
*/
class ProxyResponse final
{
public:
    ProxyResponse (const ProxyResponse&) = delete;
    ProxyResponse& operator= (const ProxyResponse&) = delete;

    static void release (ProxyResponse* response) noexcept;

private:
    friend struct revura::services::HandleAccess;
    ProxyResponse (std::string body, std::int32_t status);
    ~ProxyResponse();

    std::string body;
    std::int32_t status;
};

/** Forwards the services' log records into the core's log at level (see InitLogging.h for the
    accepted texts); once per process, later calls throw "setting default subscriber failed".
*/
void init_logging (BridgeStr level);

/** Finds (and marks) the user's sounds folder. */
BridgeBox<RevuraFolder> new_revura_folder (RevuraEnvironment environment, BridgeStr userId, BridgeStr folderId);

/** The path of an installed preset, empty when there is none. */
std::string existing_preset_path_for_plugin (const std::string& pluginName, const std::string& packName,
                                             const std::string& filename, const std::string& uuid,
                                             const std::string& revuraFolder);

/** The path to write a preset to; its folder exists on return. */
std::string ensure_preset_destination_for_plugin (const std::string& pluginName, const std::string& packName,
                                                  const std::string& filename, const std::string& uuid,
                                                  const std::string& revuraFolder);

/** POSTs body as JSON; any HTTP status is an answer, only transport failures throw. A stop
    request ends the transfer at once, as a transport failure. */
BridgeBox<ProxyResponse> proxy_post_request (const std::string& url, const std::string& body, const std::stop_token& stop = {});

/** POSTs the string fields of fieldsJson URL-encoded. */
BridgeBox<ProxyResponse> proxy_post_form_data_request (const std::string& url, const std::string& fieldsJson,
                                                       const std::stop_token& stop = {});

std::string get_body (const ProxyResponse& response);
std::int32_t get_status (const ProxyResponse& response);

} // namespace plugin_services
