#include "BindSharedMethods.h"

#include "DiagnosticsPageFunctions.h"
#include "StatePageFunctions.h"

namespace revura::bindings
{

void bindSharedMethods (PageView& view, IntegrationAudioProcessor& processor)
{
    using Reply = PageView::Reply;
    using Arguments = nlohmann::json;

    view.bind ("__requestStateUpdate__", [&processor] (const Arguments& arguments, Reply reply) { requestStateUpdate (arguments, reply, processor); });
    view.bind ("__requestLatestState__", [&processor] (const Arguments&, Reply reply) { requestLatestState (reply, processor); });
    view.bind ("__requestTrackProperties__", [&processor] (const Arguments&, Reply reply) { requestTrackProperties (reply, processor); });
    view.bind ("__getBaseUrlForNativeFetch__", [] (const Arguments&, Reply reply) { getBaseUrlForNativeFetch (reply); });
    view.bind ("__getState__", [&processor] (const Arguments&, Reply reply) { getState (reply, processor); });
    view.bind ("__log__", [] (const Arguments& arguments, Reply reply) { log (arguments, reply); });
    view.bind ("__getHostApplicationName__", [] (const Arguments&, Reply reply) { getHostApplicationName (reply); });
    view.bind ("__getBuildNumber__", [] (const Arguments&, Reply reply) { getBuildNumber (reply); });
    view.bind ("__getBuildVariant__", [] (const Arguments&, Reply reply) { getBuildVariant (reply); });
}

} // namespace revura::bindings
