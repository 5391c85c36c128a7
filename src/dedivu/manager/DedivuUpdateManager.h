#pragma once

#include "plugin/messaging/EventBus.h"
#include "src/dedivu/manager/UpdaterConfig.h"

#include <memory>

namespace revura
{

class IntegrationAudioProcessor;

/** Joins the updater to one instance of the main plug-in.

    The update runner is not built in yet: the manager keeps the updater's record and the
    instance's event bus, and binds nothing into the page.

    Threads: constructed and destroyed on the thread that builds and destroys the processor.
*/
class DedivuUpdateManager
{
public:
    DedivuUpdateManager (IntegrationAudioProcessor& processor, std::shared_ptr<EventBus> eventBus, dedivu_updater::UpdaterConfig&& config);
    ~DedivuUpdateManager();

    DedivuUpdateManager (const DedivuUpdateManager&) = delete;
    DedivuUpdateManager& operator= (const DedivuUpdateManager&) = delete;

private:
    dedivu_updater::UpdaterConfig config;
    std::shared_ptr<EventBus> eventBus;
};

} // namespace revura
