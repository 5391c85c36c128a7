#pragma once

#include "plugin/IntegrationAudioProcessor.h"
#include "src/dedivu/manager/DedivuUpdateManager.h"

namespace revura
{

/** The processor of Revura Dedivu: the shared processor plus the instance's update manager,
    which is built after the processor and destroyed before it.
*/
class DedivuIntegrationAudioProcessor final : public IntegrationAudioProcessor
{
public:
    DedivuIntegrationAudioProcessor (Configuration&& configuration, dedivu_updater::UpdaterConfig&& updaterConfig);
    ~DedivuIntegrationAudioProcessor() override;

private:
    DedivuUpdateManager updateManager;
};

} // namespace revura
