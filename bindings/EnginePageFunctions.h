#pragma once

#include "plugin/webview/PageView.h"

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** The page functions that drive the audio engine: instruction batches, the saved graph
    snapshot, runtime rebuilds and collection, audio resources and offline renders.

    Threads: message thread. Loading a resource and rendering run as "Pool" jobs that reply
    through a SafeWebViewCallback.
*/

/** One element, the instructions as JSON text; a rejected batch replies the runtime's text. */
void applyInstructions (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);
/** One element, the snapshot text the host saves as the graph state. */
void saveGraphSnapshot (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);
void rebuildElemRuntime (const PageView::Reply& reply, IntegrationAudioProcessor& processor);
/** Replies the collected node identifiers in ascending order. */
void gcElemRuntime (const PageView::Reply& reply, IntegrationAudioProcessor& processor);
void clearAudioResourceCache (const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** Two strings, a location (a URL or a file URL) and a resource name: decodes the audio there,
    converts it to the processor's rate and adds it to the engine's resources. A name already
    held is answered at once without loading. Replies an "AudioResource" object.
*/
void loadAudioResource (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** Four elements: the output path inside the user files folder, the instructions, the length
    in milliseconds and the resources (name to file path). Replies the written file's path.
*/
void renderElementaryGraphToFile (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

} // namespace revura::bindings
