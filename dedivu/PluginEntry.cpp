// Entry point of Revura Dedivu: JUCE's VST3 wrapper calls createPluginFilter for every
// component the host creates.
#include "DedivuIntegrationAudioProcessor.h"

#include "plugin/DataDirectory.h"
#include "bindings/BindSharedMethods.h"
#include "bindings/tokens/LegacyAuthMigration.h"
#include "plugin/editor/IntegrationAudioProcessorEditor.h"

#include <string>

namespace revura
{
namespace
{
const std::string pluginIdentity = "Revura Plugin Dedivu";
constexpr std::string_view pluginVersion = "0.9.0";
constexpr std::string_view productFolderName = "Dedivu";
constexpr std::string_view legacyKeychainService = "dedivu";

// The migration runs on every editor creation, before the editor is built.
juce::AudioProcessorEditor* makeDedivuEditor (IntegrationAudioProcessor& processor, std::weak_ptr<EventBus> eventBus)
{
    // Earlier versions kept the credentials in the credential vault; the page reads the token file.
    migrateLegacyAuth ({ std::string (productFolderName), std::string (legacyKeychainService) });

    IntegrationAudioProcessorEditor::Configuration editor;
    editor.eventBus = std::move (eventBus);
    editor.resizable = false;
    editor.followParentSize = false;
    // Limits span 420 by 700 up to 2000 by 1280, with resizing turned off.
    editor.minWidth = 420;
    editor.minHeight = 700;
    editor.maxWidth = 2000;
    editor.maxHeight = 1280;
    editor.hasLimits = true;
    editor.recreateWebViewOnClose = false;
    return new IntegrationAudioProcessorEditor (processor, std::move (editor));
}
} // namespace
} // namespace revura

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using namespace revura;

    // Computed once and used twice: as the processor's data directory, and through its "installer"
    // child as the updater's path.
    const auto dataDirectory = makeDataDirectory (productFolderName);
    auto eventBus = std::make_shared<EventBus>();

    // Built positionally from the plugin version, the production environment, the identity and the
    // full path of the data directory's "installer" child.
    dedivu_updater::UpdaterConfig updaterConfig {
        std::string (pluginVersion),
        dedivu_updater::UpdaterEnvironment::Production,
        pluginIdentity,
        dataDirectory.getChildFile ("installer").getFullPathName().toStdString()
    };

    IntegrationAudioProcessor::Configuration configuration;
    configuration.eventBus = eventBus;
    configuration.persistState = true;
    configuration.dataDirectory = dataDirectory;
    configuration.pluginName = pluginIdentity;
    configuration.pluginVersion = pluginVersion;
    configuration.editorFactory = [eventBus] (IntegrationAudioProcessor& processor) { return makeDedivuEditor (processor, eventBus); };
    // Unlike the Listener entry, the graph is cleared when the web view is destroyed, and mono
    // layouts are refused.
    configuration.clearGraphOnWebViewDestroy = true;
    configuration.initialGraphState = "";
    configuration.sharedWebViewBindings = bindings::bindSharedMethods;
    configuration.allowMonoLayout = false;

    // Returns the Dedivu subclass, so the update manager is built along with the processor.
    return new DedivuIntegrationAudioProcessor (std::move (configuration), std::move (updaterConfig));
}
