/*
 * Page functions for logging, error reports and fixed facts about the build, the page's origin and
 * the host. Each replies before returning, and those that take arguments reply "Invalid arguments"
 * when the call is malformed.
 */
#include "DiagnosticsPageFunctions.h"

#include "ArgumentReaders.h"
#include "ErrorReporter.h"
#include "plugin/logging/Logging.h"

#include "revura/browser/BrowserView.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace revura::bindings
{

void log (const nlohmann::json& arguments, const PageView::Reply& reply)
{
    if (! areExactlyStrings (arguments, 2))
        return reply ({}, "Invalid arguments");

    const auto& message = getString (arguments[0]);
    const auto& level = getString (arguments[1]);
    if (level == "warn")
        logWarn (message);
    else if (level == "error")
        logError (message);
    else
        logInfo (message);
    reply ({}, {});
}

void reportError (const nlohmann::json& arguments, const PageView::Reply& reply)
{
    if (! arguments.is_array() || arguments.empty() || ! arguments[0].is_string())
        return reply ({}, "Invalid arguments");

    // Filed under the fixed category "custom", with the page's first string as the message.
    ErrorReporter::get().captureError ("custom", getString (arguments[0]));
    reply ({}, {});
}

void getBaseUrlForNativeFetch (const PageView::Reply& reply)
{
    reply (browser::BrowserViewOptions().privateOrigin, {});
}

void getBuildNumber (const PageView::Reply& reply)
{
    reply ("28966381356.1", {});
}

void getBuildVariant (const PageView::Reply& reply)
{
    reply ("release", {});
}

std::optional<juce::File> findHostExecutable()
{
    auto file = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
    // Walks up from the host application's path until a component ends in ".exe". If it reaches
    // the root without one it gives nothing, and getHostApplicationName then falls back to JUCE's
    // host description.
    while (! file.hasFileExtension ("exe"))
    {
        if (file.isRoot())
            return std::nullopt;
        file = file.getParentDirectory();
    }
    return file;
}

void getHostApplicationName (const PageView::Reply& reply)
{
    if (const auto executable = findHostExecutable())
        return reply (executable->getFileNameWithoutExtension().toStdString(), {});
    reply (juce::PluginHostType().getHostDescription(), {});
}

} // namespace revura::bindings
