// Entry point of Revura Dedivu: JUCE's VST3 wrapper calls createPluginFilter for every
// component the host creates.
#include "DedivuIntegrationAudioProcessor.h"

#include "plugin/DataDirectory.h"
#include "plugin/PlaceholderEditor.h"

#include <string>

namespace revura
{
namespace
{
const std::string pluginIdentity = "Revura Plugin Dedivu";
constexpr std::string_view pluginVersion = "0.9.0";
constexpr std::string_view productFolderName = "Dedivu";

juce::AudioProcessorEditor* makeDedivuEditor (IntegrationAudioProcessor& processor)
{
    return new PlaceholderEditor (processor);
}
} // namespace
} // namespace revura

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using namespace revura;

    const auto dataDirectory = makeDataDirectory (productFolderName);
    auto eventBus = std::make_shared<EventBus>();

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
    configuration.editorFactory = [eventBus] (IntegrationAudioProcessor& processor) { return makeDedivuEditor (processor); };
    configuration.clearGraphOnWebViewDestroy = true;
    configuration.initialGraphState = "";
    configuration.allowMonoLayout = false;

    return new DedivuIntegrationAudioProcessor (std::move (configuration), std::move (updaterConfig));
}
