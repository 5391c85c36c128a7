#pragma once

#include "plugin/webview/PageView.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace revura::bindings
{

/** The page functions of the plug-in's fixed facts and its log.

    Threads: message thread.
*/

/** Two strings, message and level: "warn" and "error" log at those levels, anything else at info. */
void log (const nlohmann::json& arguments, const PageView::Reply& reply);
/** One string: logged at error level and kept as an error event of the error reporter. */
void reportError (const nlohmann::json& arguments, const PageView::Reply& reply);
/** The page's private origin, from which the page fetches native resources. */
void getBaseUrlForNativeFetch (const PageView::Reply& reply);
void getBuildNumber (const PageView::Reply& reply);
void getBuildVariant (const PageView::Reply& reply);
void getHostApplicationName (const PageView::Reply& reply);

/** The host's executable: the host application's path or the nearest parent named "*.exe". */
std::optional<juce::File> findHostExecutable();

} // namespace revura::bindings
