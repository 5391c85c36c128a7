/*
 * Implements the plain entry points that the core calls. Each fallible entry point runs its work
 * inside runGuarded, so a NativeError or any other exception comes back as an error slot, and the
 * out-slot is written only as the work's last step. Texts from the core are read through the
 * core's accessors and rejected with a NativeError unless they are UTF-8. In this file, folder and
 * response handles are created and read through HandleAccess. Each handle created here is deleted
 * by its release function.
 */
#include "services/bridge/EntryPoints.h"

#include "services/PluginServices.h"
#include "services/native/FaultGuard.h"
#include "services/native/NativeError.h"
#include "services/native/Utf8.h"
#include "services/native/logging/InitLogging.h"
#include "services/native/presets/PresetFolders.h"
#include "services/native/proxy/ProxyPost.h"
#include "services/native/sounds/RevuraFolderLookup.h"

#include <new>

namespace revura::services
{

/** Makes and reads the handles, whose insides the core cannot reach. */
struct HandleAccess
{
    // Takes the path by value and moves it into the new handle; the caller owns the handle until
    // it is passed to revura_services_revura_folder_release.
    static plugin_services::RevuraFolder* newFolder (std::filesystem::path path)
    {
        return new plugin_services::RevuraFolder (std::move (path));
    }
    // Deleting a null pointer does nothing, so releasing a null handle is allowed; the same holds
    // for deleteResponse.
    static void deleteFolder (plugin_services::RevuraFolder* folder) noexcept { delete folder; }
    // The reference points into the handle and is valid only while the handle lives.
    static const std::filesystem::path& pathOf (const plugin_services::RevuraFolder& folder) { return folder.nativePath; }

    // The body is moved out of result into the handle, so the response text is not copied here.
    static plugin_services::ProxyResponse* newResponse (proxy::ProxyResult result)
    {
        return new plugin_services::ProxyResponse (std::move (result.body), result.status);
    }
    static void deleteResponse (plugin_services::ProxyResponse* response) noexcept { delete response; }
    static const std::string& bodyOf (const plugin_services::ProxyResponse& response) { return response.body; }
    static std::int32_t statusOf (const plugin_services::ProxyResponse& response) { return response.status; }
};

namespace
{
// Text that reaches the services through the core's accessors, checked here.
std::string_view decode (const std::string* text)
{
    // The view borrows the caller's string, so each decoded text lasts only as long as that
    // string, which covers the entry-point call. Bytes that are not UTF-8 throw a NativeError
    // worded by describe(), for example "invalid utf-8 sequence of 1 bytes from index 3".
    // runGuarded returns that text as the error.
    const std::string_view bytes (revura_bridge_std_string_data (text), revura_bridge_std_string_size (text));
    if (const auto error = utf8::findError (bytes))
        throw NativeError (error->describe());
    return bytes;
}

// Decodes the five texts in argument order; the first that is not UTF-8 ends the request with its
// error, and later texts are not read.
presets::PresetRequest decodePresetRequest (const std::string* pluginName, const std::string* packName,
                                            const std::string* filename, const std::string* uuid,
                                            const std::string* revuraFolder)
{
    presets::PresetRequest request;
    request.pluginName = decode (pluginName);
    request.packName = decode (packName);
    request.filename = decode (filename);
    request.uuid = decode (uuid);
    request.revuraFolder = decode (revuraFolder);
    return request;
}

// Bytes of the native path that are not UTF-8 become U+FFFD, so the text handed to the core is
// always UTF-8.
std::string pathText (const std::filesystem::path& path)
{
    return utf8::decodeLossy (path.native());
}
} // namespace
} // namespace revura::services

using namespace revura::services;

extern "C" BridgeErrorSlot revura_services_init_logging (const char* level, std::size_t levelLength) noexcept
{
    return runGuarded ("init_logging", [&] { logging::initLogging (std::string_view (level, levelLength)); });
}

extern "C" BridgeErrorSlot revura_services_new_revura_folder (std::uint8_t environment,
                                                             const char* userId, std::size_t userIdLength,
                                                             const char* folderId, std::size_t folderIdLength,
                                                             plugin_services::RevuraFolder** out) noexcept
{
    // *out is assigned only after both the lookup and the allocation succeed; on any failure the
    // caller's value is left as it was.
    return runGuarded ("new_revura_folder", [&] {
        auto path = sounds::newRevuraFolder (sounds::environmentFromByte (environment),
                                             std::string_view (userId, userIdLength),
                                             std::string_view (folderId, folderIdLength));
        *out = HandleAccess::newFolder (std::move (path));
    });
}

// Not guarded, so it reports no error. Each call returns a new copy, which the caller frees with
// revura_services_string_release.
extern "C" BridgeString revura_services_revura_folder_path (const plugin_services::RevuraFolder* folder) noexcept
{
    return makeBridgeString (pathText (HandleAccess::pathOf (*folder)));
}

extern "C" void revura_services_revura_folder_release (plugin_services::RevuraFolder* folder) noexcept
{
    HandleAccess::deleteFolder (folder);
}

extern "C" BridgeErrorSlot revura_services_existing_preset_path_for_plugin (
    const std::string* pluginName, const std::string* packName, const std::string* filename,
    const std::string* uuid, const std::string* revuraFolder, BridgeString* out) noexcept
{
    // A missing preset is not an error: it yields an empty BridgeString, with a null pointer and
    // length 0, so the caller tells absence from a path by the length.
    return runGuarded ("existing_preset_path_for_plugin", [&] {
        const auto path = presets::existingPresetPathForPlugin (decodePresetRequest (pluginName, packName, filename, uuid, revuraFolder));
        *out = makeBridgeString (path ? pathText (*path) : std::string());
    });
}

extern "C" BridgeErrorSlot revura_services_ensure_preset_destination_for_plugin (
    const std::string* pluginName, const std::string* packName, const std::string* filename,
    const std::string* uuid, const std::string* revuraFolder, BridgeString* out) noexcept
{
    // Unlike the lookup above, this either yields a path or fails with an error.
    return runGuarded ("ensure_preset_destination_for_plugin", [&] {
        const auto path = presets::ensurePresetDestinationForPlugin (decodePresetRequest (pluginName, packName, filename, uuid, revuraFolder));
        *out = makeBridgeString (pathText (path));
    });
}

extern "C" BridgeErrorSlot revura_services_proxy_post_request (const std::string* url, const std::string* body,
                                                              const std::stop_token* stop, plugin_services::ProxyResponse** out) noexcept
{
    return runGuarded ("proxy_post_request", [&] {
        // The URL is decoded before the body, so when both are bad the URL's fault is the one
        // reported. stop is dereferenced and must not be null.
        const auto decodedUrl = decode (url);
        const auto decodedBody = decode (body);
        *out = HandleAccess::newResponse (proxy::proxyPostRequest (decodedUrl, decodedBody, *stop));
    });
}

extern "C" BridgeErrorSlot revura_services_proxy_post_form_data_request (const std::string* url, const std::string* fieldsJson,
                                                                        const std::stop_token* stop, plugin_services::ProxyResponse** out) noexcept
{
    // Same order as the plain request: the URL first, then the fields text, each required to be
    // UTF-8.
    return runGuarded ("proxy_post_form_data_request", [&] {
        const auto decodedUrl = decode (url);
        const auto decodedFields = decode (fieldsJson);
        *out = HandleAccess::newResponse (proxy::proxyPostFormDataRequest (decodedUrl, decodedFields, *stop));
    });
}

// Each call copies the whole body into a new buffer; the handle keeps its own copy until it is
// released.
extern "C" BridgeString revura_services_proxy_response_body (const plugin_services::ProxyResponse* response) noexcept
{
    return makeBridgeString (HandleAccess::bodyOf (*response));
}

// Returns the status exactly as stored when the handle was made; no range check happens here.
extern "C" std::int32_t revura_services_proxy_response_status (const plugin_services::ProxyResponse* response) noexcept
{
    return HandleAccess::statusOf (*response);
}

extern "C" void revura_services_proxy_response_release (plugin_services::ProxyResponse* response) noexcept
{
    HandleAccess::deleteResponse (response);
}

namespace plugin_services
{
// The handle types' constructors and destructors are defined here, beside HandleAccess, which
// creates and deletes them.
RevuraFolder::RevuraFolder (std::filesystem::path path) : nativePath (std::move (path)) {}
RevuraFolder::~RevuraFolder() = default;

ProxyResponse::ProxyResponse (std::string bodyIn, std::int32_t statusIn) : body (std::move (bodyIn)), status (statusIn) {}
ProxyResponse::~ProxyResponse() = default;
} // namespace plugin_services
