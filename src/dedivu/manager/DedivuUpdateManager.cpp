#include "DedivuUpdateManager.h"

#include "plugin/logging/Logging.h"

namespace revura
{

DedivuUpdateManager::DedivuUpdateManager (IntegrationAudioProcessor&, std::shared_ptr<EventBus> eventBusIn, dedivu_updater::UpdaterConfig&& configIn)
    : config (std::move (configIn)),
      eventBus (std::move (eventBusIn))
{
    logInfo ("Initializing DedivuUpdateManager");
}

DedivuUpdateManager::~DedivuUpdateManager() = default;

} // namespace revura
