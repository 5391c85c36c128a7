#pragma once

#include "bindings/tokens/Result.h"
#include "plugin/webview/PageView.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** A preset for another maker's instrument, as the page names it, with the user's sounds folder. */
struct PresetRequest
{
    std::string pluginName;
    std::string packName;
    std::string filename;
    std::string uuid;
    std::string revuraFolder;
    std::string url; ///< empty when the page sent none
};

/** Where a preset download goes: `destination` is the preset's path; an archive (a file name
    ending exactly in ".zip") is downloaded beside it and unpacked into it.
*/
struct PresetInstallTarget
{
    std::string url;
    juce::File destination;
    bool isZip = false;
};

/** The request in the page's first argument; fails with "no revura folder set" without a sounds
    folder, "expected an object as the first arg", or the reader's text for a missing member.
*/
Result<PresetRequest> parsePresetRequest (const nlohmann::json& arguments, const std::optional<std::string>& revuraFolder);
/** The preset's destination, its folder created; "preset dir resolution failed for plugin: <name>". */
Result<juce::File> resolvePresetDestination (const PresetRequest& request);
/** The installed preset's path, "" when there is none, or the services' error text. */
Result<std::string> resolveExistingPresetPath (const nlohmann::json& arguments, const std::optional<std::string>& revuraFolder);
Result<PresetInstallTarget> makePresetInstallTarget (const nlohmann::json& arguments, const std::optional<std::string>& revuraFolder);

/** The page functions that install presets into other instruments' preset folders and find them.

    Threads: message thread; an install's download replies from the download's thread, where an
    archive is also unpacked.
*/
void installPresetToDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);
void resolvePresetPathOnDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

} // namespace revura::bindings
