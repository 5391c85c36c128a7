/*
 * Connects one plug-in instance to the update runner. The constructor builds the runner over an
 * event handler and routes that handler's events back here. It forwards changed credentials to the
 * runner and binds one page function per table entry into each new page view. State events reach
 * the page as a script posted through the event bus, guarded by an alive flag that the destructor
 * invalidates after the runner is gone.
 */
#include "DedivuUpdateManager.h"

#include "plugin/IntegrationAudioProcessor.h"
#include "plugin/logging/Logging.h"
#include "plugin/webview/JsCall.h"
#include "plugin/webview/PageView.h"
#include "src/dedivu/CatalogueUpdateTasks.h"

#include <any>
#include <exception>
#include <functional>

namespace revura
{
namespace
{

/** One page function of the updater: its name, the runner operation and its failure texts. */
struct UpdaterPageFunction
{
    // Bound in the page as "__updater" + name + "__", e.g. __updaterTriggerCheck__.
    const char* name;
    std::function<void (const dedivu_updater::UpdateRunner&)> operation;
    const char* logPrefix;
    const char* replyPrefix;
};

// A function-local static, so the entries live for the whole program; bound page functions keep
// references to them.
const std::vector<UpdaterPageFunction>& updaterPageFunctions()
{
    static const std::vector<UpdaterPageFunction> functions {
        { "TriggerCheck", [] (const auto& r) { r.check(); }, "Error checking for updates: ", "Error checking for updates: " },
        { "DownloadAndInstall", [] (const auto& r) { r.download_and_install(); }, "downloadAndInstall Error: ", "downloadAndInstall Error: " },
        { "Install", [] (const auto& r) { r.install(); }, "installUpdate Error: ", "installUpdate Error: " },
        { "Cancel", [] (const auto& r) { r.cancel(); }, "Cancel install error: ", "Error canceling install: " },
        { "StartPeriodicChecks", [] (const auto& r) { r.start_periodic_update_checks (3600); }, "StartPeriodicChecks error:", "Error: " },
        { "StopPeriodicChecks", [] (const auto& r) { r.stop_periodic_update_checks(); }, "StartPeriodicChecks error:", "Error: " },
    };
    return functions;
}

} // namespace

// eventHandler is declared before updateRunner, so it already exists when the runner is built with
// it.
DedivuUpdateManager::DedivuUpdateManager (IntegrationAudioProcessor& processor, std::shared_ptr<EventBus> eventBusIn,
                                          dedivu_updater::UpdaterConfig&& config)
    : eventHandler (std::make_shared<dedivu_updater::EventHandler>()),
      updateRunner (std::make_unique<dedivu_updater::UpdateRunner> (config, eventHandler,
                                                                    std::make_unique<dedivu_updater::CatalogueUpdateTasks>())),
      eventBus (std::move (eventBusIn))
{
    logInfo ("Initializing DedivuUpdateManager");

    eventHandler->setFunction ([this] (std::string name, std::string payload) { handleUpdaterEvent (name, payload); });
    bindAuthUpdatesToUpdater (processor);
    unsubscribers.push_back (processor.onWebViewCreated ([this] (PageView& view) { bindWebView (view); }));
}

DedivuUpdateManager::~DedivuUpdateManager()
{
    // The runner goes first: once its forwarding thread has ended, nothing but this thread touches
    // the alive flag, which is then dropped so that calls posted before now do nothing.
    updateRunner.reset();
    aliveFlag.invalidate();
}

void DedivuUpdateManager::bindAuthUpdatesToUpdater (IntegrationAudioProcessor& processor)
{
    unsubscribers.push_back (processor.onAuthCredentialsChanged ([this] (std::string credentials)
    {
        // The same text twice in a row makes no runner call.
        if (credentials == lastCredentials)
            return;
        // The text holds the user's tokens: the log says that they changed, never what they are.
        logInfo (std::string ("Credentials updated: ") + (credentials.empty() ? "cleared" : "new credentials received"));
        // Recorded before update_auth, so if that call throws, a repeat of the same text is still
        // skipped and the call is not retried.
        lastCredentials = credentials;
        try
        {
            (void) updateRunner->update_auth (credentials);
        }
        catch (const std::exception& error)
        {
            logError (std::string ("Error starting update check: ") + error.what());
        }
    }));
}

void DedivuUpdateManager::bindWebView (PageView& view)
{
    for (const auto& function : updaterPageFunctions())
    {
        // Page arguments are ignored; a success replies with null and no error text.
        view.bind (std::string ("__updater") + function.name + "__", [this, &function] (const nlohmann::json&, PageView::Reply reply)
        {
            try
            {
                function.operation (*updateRunner);
                reply (nlohmann::json(), {});
            }
            catch (const std::exception& error)
            {
                logError (function.logPrefix + std::string (error.what()));
                // The page gets the reply prefix, which for Cancel differs from the log prefix.
                reply (nlohmann::json(), function.replyPrefix + std::string (error.what()));
            }
        });
    }
}

void DedivuUpdateManager::handleUpdaterEvent (const std::string& name, const std::string& payload)
{
    // Every event is logged with its payload, but only StateUpdated reaches the page.
    logInfo ("Updater event: " + name + " - " + payload);
    if (name == "StateUpdated")
        sendStateUpdatedEvent (payload);
}

void DedivuUpdateManager::sendStateUpdatedEvent (const std::string& json)
{
    // The JSON is passed as a template literal argument to the page's __updaterStateUpdated__.
    auto script = buildJsCall ("__updaterStateUpdated__", toJsTemplateLiteral (json));
    // The bus is captured as its own shared pointer rather than through this, and the alive flag
    // drops the call once the destructor has invalidated it.
    aliveFlag.callAsync ([bus = eventBus, script = std::move (script)]
    {
        bus->publish ("javascript-eval-requested", std::any (script));
    });
}

} // namespace revura
