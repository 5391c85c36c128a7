// The page's application state and saved graph: host-saved state, page updates and the scripts
// that tell the page about them.
#include "IntegrationAudioProcessor.h"

#include "plugin/logging/Logging.h"
#include "plugin/webview/JsCall.h"
#include "plugin/webview/JsonText.h"

#include <revura/json/DepthLimitedJson.h>

namespace revura
{
void IntegrationAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    if (! persistState)
        return;

    const std::lock_guard lock (stateMutex);
    const nlohmann::json saved = { { "appState", stateJson }, { "graphState", savedGraphState } };
    const auto text = toJsonText (saved);
    destination.replaceAll (text.data(), text.size());
}

void IntegrationAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! persistState)
        return;

    // A project file is outside input: a text nested too deeply is refused like one that is no
    // JSON, before anything copies or writes the value.
    auto document = json::parseDepthLimited ({ static_cast<const char*> (data), static_cast<std::size_t> (std::max (sizeInBytes, 0)) });
    if (document.is_discarded())
        return;

    std::string stateText;
    bool hasGraph = false;
    {
        const std::lock_guard lock (stateMutex);
        if (document.is_object() && document.contains ("appState"))
        {
            stateJson = document["appState"];
            const auto graph = document.find ("graphState");
            savedGraphState = graph != document.end() && graph->is_string() ? graph->get<std::string>() : std::string();
        }
        else
        {
            stateJson = std::move (document);
            savedGraphState.clear();
        }
        stateText = toJsonText (stateJson);
        hasGraph = ! savedGraphState.empty();
    }

    publishStateJson (stateText);

    if (sampleRate > 0.0 && blockSize > 0 && hasGraph)
        aliveFlag.callNowOrAsync ([this] { reapplyGraphState(); });
}

std::string IntegrationAudioProcessor::getAppStateJson()
{
    const std::lock_guard lock (stateMutex);
    return toJsonText (stateJson);
}

void IntegrationAudioProcessor::sendStateToUI()
{
    const std::lock_guard lock (stateMutex);
    publishStateJson (toJsonText (stateJson));
}

void IntegrationAudioProcessor::updateAppState (const std::string& key, const std::string& valueJsonText)
{
    const std::lock_guard lock (stateMutex);

    const auto value = json::parseDepthLimited (valueJsonText);
    if (value.is_discarded())
        return;

    // A shallow merge: the value's top-level members replace the stored ones. Shapes that do not
    // merge raise the JSON library's type error to the page function; the merge works on a copy,
    // so such a failure leaves the state the host saves exactly as it was.
    auto updated = stateJson;
    updated[key].update (value);
    stateJson = std::move (updated);

    publishStateJson (toJsonText (nlohmann::json { { key, value } }));
}

void IntegrationAudioProcessor::setGraphState (const std::string& graph)
{
    const std::lock_guard lock (stateMutex);
    savedGraphState = graph;
}

void IntegrationAudioProcessor::reapplyGraphState()
{
    std::string graph;
    {
        const std::lock_guard lock (stateMutex);
        graph = savedGraphState;
    }
    engine.rebuildElemRuntime (graph, webView.isCreated());
    dispatchTrackInfoToUI();
}

void IntegrationAudioProcessor::dispatchTrackInfoToUI()
{
    logDebug ("Dispatching track info to UI: " + trackName);

    const nlohmann::json info = {
        { "colour", juce::Colour (trackColour).toDisplayString (true).toStdString() },
        { "name", trackName }
    };
    publishScript (buildJsCall ("__receiveTrackProperties__", toJsTemplateLiteral (toJsonText (info))));
}

void IntegrationAudioProcessor::publishStateJson (const std::string& json)
{
    publishScript (buildJsCall ("__receiveStateUpdate__", toJsTemplateLiteral (json)));
}

} // namespace revura
