/*
 * Builds the Dedivu processor: the base processor first, then the update manager, which gets the
 * processor and its event bus.
 */
#include "DedivuIntegrationAudioProcessor.h"

namespace revura
{

DedivuIntegrationAudioProcessor::DedivuIntegrationAudioProcessor (Configuration&& configuration, dedivu_updater::UpdaterConfig&& updaterConfig)
    : IntegrationAudioProcessor (std::move (configuration)),
      updateManager (*this, getEventBus(), std::move (updaterConfig))
{
}

DedivuIntegrationAudioProcessor::~DedivuIntegrationAudioProcessor() = default;

} // namespace revura
