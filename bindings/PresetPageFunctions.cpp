/*
 * Turns the page's JSON arguments into preset requests, then installs a preset or finds an
 * installed one. parsePresetRequest reads the first argument's object together with the sounds
 * folder. resolvePresetDestination and resolveExistingPresetPath hand that request's fields to the
 * plugin services, and makePresetInstallTarget joins the request and its destination with a ".zip"
 * test on the file name. installPresetToDisk downloads to the destination, or to an archive beside
 * it that a SharedPresetUnpack unpacks once for every request that joined; each reply goes through
 * a callback made safe for the web view.
 */
#include "PresetPageFunctions.h"

#include "ArgumentReaders.h"
#include "SharedPresetUnpack.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "services/PluginServices.h"

namespace revura::bindings
{

Result<PresetRequest> parsePresetRequest (const nlohmann::json& arguments, const std::optional<std::string>& revuraFolder)
{
    // This is tested before the arguments, so without a sounds folder the page gets this error
    // whatever it sent.
    if (! revuraFolder)
        return Result<PresetRequest>::failure ("no revura folder set");
    if (! arguments.is_array() || arguments.empty() || ! arguments[0].is_object())
        return Result<PresetRequest>::failure ("expected an object as the first arg");

    try
    {
        const auto& object = arguments[0];
        // The member readers throw on a missing member, and the catch below turns that into the
        // failure text; the fields follow PresetRequest's order, with url last and empty when the
        // page sent none.
        return Result<PresetRequest>::success ({ getRequiredStringMember (object, "pluginName"),
                                                 getRequiredStringMember (object, "packName"),
                                                 getRequiredStringMember (object, "filename"),
                                                 getRequiredStringMember (object, "uuid"),
                                                 *revuraFolder,
                                                 getOptionalStringMember (object, "url") });
    }
    catch (const std::exception& error)
    {
        return Result<PresetRequest>::failure (error.what());
    }
}

Result<juce::File> resolvePresetDestination (const PresetRequest& request)
{
    try
    {
        const auto path = plugin_services::ensure_preset_destination_for_plugin (request.pluginName, request.packName, request.filename,
                                                                                 request.uuid, request.revuraFolder);
        // An empty path from the services fails just like a throw, and both report only the
        // plugin's name.
        if (! path.empty())
            return Result<juce::File>::success (juce::File (juce::String::fromUTF8 (path.c_str())));
    }
    catch (const std::exception&)
    {
        // The page only learns which instrument failed.
    }
    return Result<juce::File>::failure ("preset dir resolution failed for plugin: " + request.pluginName);
}

Result<std::string> resolveExistingPresetPath (const nlohmann::json& arguments, const std::optional<std::string>& revuraFolder)
{
    const auto request = parsePresetRequest (arguments, revuraFolder);
    if (request.isFailure())
        return Result<std::string>::failure (request.getError());

    try
    {
        const auto& r = *request.getValue();
        // An empty string is still a success here and means that no preset is installed.
        return Result<std::string>::success (plugin_services::existing_preset_path_for_plugin (r.pluginName, r.packName, r.filename, r.uuid, r.revuraFolder));
    }
    catch (const std::exception& error)
    {
        return Result<std::string>::failure (error.what());
    }
}

Result<PresetInstallTarget> makePresetInstallTarget (const nlohmann::json& arguments, const std::optional<std::string>& revuraFolder)
{
    const auto request = parsePresetRequest (arguments, revuraFolder);
    if (request.isFailure())
        return Result<PresetInstallTarget>::failure (request.getError());

    const auto destination = resolvePresetDestination (*request.getValue());
    if (destination.isFailure())
        return Result<PresetInstallTarget>::failure (destination.getError());

    const auto& filename = request.getValue()->filename;
    // The suffix must match exactly and is case-sensitive: "pack.zip" is an archive, but
    // "pack.ZIP" is not, and neither is a name shorter than four characters.
    const bool isZip = filename.size() >= 4 && filename.compare (filename.size() - 4, 4, ".zip") == 0;
    // url may still be empty at this point; installPresetToDisk rejects that case.
    return Result<PresetInstallTarget>::success ({ request.getValue()->url, *destination.getValue(), isZip });
}

void installPresetToDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    static constexpr auto prefix = "ERROR - installPresetToDisk: ";

    const auto target = makePresetInstallTarget (arguments, processor.getRevuraFolderPath());
    if (target.isFailure())
        return reply ({}, prefix + target.getError());
    const auto& [url, destination, isZip] = *target.getValue();
    if (url.empty())
        return reply ({}, std::string (prefix) + "missing url");

    // When the instrument's destination is itself the archive's name there is no separate folder
    // to unpack into; unpacking would delete the download first, so the archive is the preset.
    const auto archive = destination.withFileExtension (".zip");
    // For example, a destination ".../Lead" gives the archive ".../Lead.zip", which is unpacked
    // into it. A destination ".../Lead.zip" gives itself back, so the download is kept as it is.
    const bool unpack = isZip && archive != destination;
    const auto downloadTarget = unpack ? archive : destination;

    // Requests for the same preset while its download runs join that download, and then its
    // unpacking: the archive is unpacked once and every one of them gets the outcome.
    const auto sharedUnpack = unpack ? SharedPresetUnpack::join (archive, destination) : nullptr;

    // The first callback replies the destination once the download is done, and the second takes
    // an error text; the remaining two do nothing.
    processor.downloadFile ({
        downloadTarget,
        url,
        [callback = processor.makeSafeWebViewCallback (reply), sharedUnpack, destination] {
            // Only the first success of a shared unpacking extracts the archive; the requests that
            // joined later get its stored outcome.
            if (sharedUnpack != nullptr && ! sharedUnpack->unpackOnce())
                return callback.replyError (std::string (prefix) + "failed to unzip");
            callback.reply (destination.getFullPathName().toStdString());
        },
        [callback = processor.makeSafeWebViewCallback (reply), sharedUnpack] (std::string_view error) {
            // Dropping the unpacking from the registry means that a request made after this
            // failure starts afresh instead of joining a download that failed.
            if (sharedUnpack != nullptr)
                sharedUnpack->abandon();
            callback.replyError (std::string (error));
        },
        [] (double) {},
        [] {},
    });
}

void resolvePresetPathOnDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    // An empty path is replied as it is, so the page sees "" when nothing is installed.
    const auto path = resolveExistingPresetPath (arguments, processor.getRevuraFolderPath());
    if (path.isFailure())
        return reply ({}, "ERROR - resolvePresetPathOnDisk: " + path.getError());
    reply (*path.getValue(), {});
}

} // namespace revura::bindings
