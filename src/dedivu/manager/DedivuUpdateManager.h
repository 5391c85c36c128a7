#pragma once

#include "plugin/async/SafeCallAsync.h"
#include "plugin/messaging/EventBus.h"
#include "plugin/messaging/SignalConnection.h"
#include "src/dedivu/manager/UpdaterConfig.h"

#include <memory>
#include <string>
#include <vector>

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
    std::vector<SignalConnection> unsubscribers;
    dedivu_updater::UpdaterConfig config;
    std::shared_ptr<EventBus> eventBus;
    SafeCallAsync aliveFlag;
};

} // namespace revura
