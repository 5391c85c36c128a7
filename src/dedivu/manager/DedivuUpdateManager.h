#pragma once

#include "plugin/async/SafeCallAsync.h"
#include "plugin/messaging/EventBus.h"
#include "plugin/messaging/SignalConnection.h"
#include "src/dedivu/EventHandler.h"
#include "src/dedivu/UpdateRunner.h"
#include "src/dedivu/manager/UpdaterConfig.h"

#include <memory>
#include <string>
#include <vector>

namespace revura
{

class IntegrationAudioProcessor;
class PageView;

/** Joins the updater to one instance of the main plug-in: owns the update runner, hands it the
    user's credentials when they change, binds the six "__updater...__" page functions into every
    new page view and calls the page's __updaterStateUpdated__ with every state change.

    Threads: constructed, destroyed and called (page functions, credentials) on the message
    thread. State events arrive on the runner's forwarding thread and are posted to the message
    thread; once destruction begins, posted calls do nothing, and the destructor returns when the
    runner's threads have ended.
*/
class DedivuUpdateManager
{
public:
    /** Throws BridgeError "Unable to build updater runtime" when the runner cannot start. */
    DedivuUpdateManager (IntegrationAudioProcessor& processor, std::shared_ptr<EventBus> eventBus, dedivu_updater::UpdaterConfig&& config);
    ~DedivuUpdateManager();

    DedivuUpdateManager (const DedivuUpdateManager&) = delete;
    DedivuUpdateManager& operator= (const DedivuUpdateManager&) = delete;

private:
    void bindAuthUpdatesToUpdater (IntegrationAudioProcessor& processor);
    void bindWebView (PageView& view);
    void handleUpdaterEvent (const std::string& name, const std::string& payload);
    void sendStateUpdatedEvent (const std::string& json);

    std::vector<SignalConnection> unsubscribers;
    std::shared_ptr<dedivu_updater::EventHandler> eventHandler;
    std::unique_ptr<dedivu_updater::UpdateRunner> updateRunner;
    std::shared_ptr<EventBus> eventBus;
    std::string lastCredentials;
    SafeCallAsync aliveFlag;
};

} // namespace revura
