// Entry point of Revura Dedivu Listener: the shared processor with the Listener's record and a
// fixed 400 by 400 window.
#include "plugin/DataDirectory.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "bindings/BindSharedMethods.h"
#include "plugin/editor/IntegrationAudioProcessorEditor.h"

#include <string>

namespace revura
{
namespace
{
// Given to the processor as its plugin name.
const std::string pluginIdentity = "Revura Plugin Dedivu Listener";
constexpr std::string_view pluginVersion = "0.9.0";
constexpr std::string_view productFolderName = "Dedivu Listener";
// The same value sets the minimum and maximum width and height and the processor's editor bounds,
// so the window can only be 400 by 400.
constexpr int windowSize = 400;

// Builds a new editor on every call. The editor gets only a weak reference to the event bus.
juce::AudioProcessorEditor* makeListenerEditor (IntegrationAudioProcessor& processor, std::weak_ptr<EventBus> eventBus)
{
    IntegrationAudioProcessorEditor::Configuration editor;
    editor.eventBus = std::move (eventBus);
    editor.resizable = false;
    editor.followParentSize = false;
    editor.minWidth = windowSize;
    editor.minHeight = windowSize;
    editor.maxWidth = windowSize;
    editor.maxHeight = windowSize;
    editor.hasLimits = true;
    editor.recreateWebViewOnClose = false;
    return new IntegrationAudioProcessorEditor (processor, std::move (editor));
}
} // namespace
} // namespace revura

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using namespace revura;

    auto eventBus = std::make_shared<EventBus>();

    IntegrationAudioProcessor::Configuration configuration;
    configuration.eventBus = eventBus;
    configuration.persistState = true;
    configuration.dataDirectory = makeDataDirectory (productFolderName);
    configuration.pluginName = pluginIdentity;
    configuration.pluginVersion = pluginVersion;
    // The lambda captures the bus's shared_ptr, so the bus lives as long as the factory; each
    // editor it makes gets a weak reference.
    configuration.editorFactory = [eventBus] (IntegrationAudioProcessor& processor) { return makeListenerEditor (processor, eventBus); };
    // Unlike the Dedivu entry, the graph is kept when the web view is destroyed, and mono layouts
    // are allowed.
    configuration.clearGraphOnWebViewDestroy = false;
    configuration.initialGraphState = "";
    configuration.sharedWebViewBindings = bindings::bindSharedMethods;
    configuration.allowMonoLayout = true;

    auto* processor = new IntegrationAudioProcessor (std::move (configuration));
    // Set after construction so the bounds match the fixed window size.
    processor->editorBounds.setSize (windowSize, windowSize);
    return processor;
}
