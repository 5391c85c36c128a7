#include "BindSharedMethods.h"

#include "AccountPageFunctions.h"
#include "DiagnosticsPageFunctions.h"
#include "FilePageFunctions.h"
#include "RevealPageFunctions.h"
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
    view.bind ("__getAuthCredentials__", [&processor] (const Arguments&, Reply reply) { getAuthCredentials (reply, processor); });
    view.bind ("__storeAuthCredentials__", [&processor] (const Arguments& arguments, Reply reply) { storeAuthCredentials (arguments, reply, processor); });
    view.bind ("__storeAudioFile__", [] (const Arguments& arguments, Reply reply) { storeAudioFile (arguments, reply); });
    view.bind ("__getBaseUrlForNativeFetch__", [] (const Arguments&, Reply reply) { getBaseUrlForNativeFetch (reply); });
    view.bind ("__getState__", [&processor] (const Arguments&, Reply reply) { getState (reply, processor); });
    view.bind ("__log__", [] (const Arguments& arguments, Reply reply) { log (arguments, reply); });
    view.bind ("__saveLogsToDisk__", [&processor] (const Arguments& arguments, Reply reply) { saveLogsToDisk (arguments, reply, processor); });
    view.bind ("__resolveFilePathOnDisk__", [&processor] (const Arguments& arguments, Reply reply) { resolveFilePathOnDisk (arguments, reply, processor); });
    view.bind ("__findInFolder__", [&processor] (const Arguments& arguments, Reply reply) { findInFolder (arguments, reply, processor); });
    view.bind ("__revealFilePathOnDisk__", [&processor] (const Arguments& arguments, Reply reply) { revealFilePathOnDisk (arguments, reply, processor); });
    view.bind ("__deleteFileFromDisk__", [&processor] (const Arguments& arguments, Reply reply) { deleteFileFromDisk (arguments, reply, processor); });
    view.bind ("__writeFileToDisk__", [&processor] (const Arguments& arguments, Reply reply) { writeFileToDisk (arguments, reply, processor); });
    view.bind ("__writeJsonToDisk__", [&processor] (const Arguments& arguments, Reply reply) { writeJsonToDisk (arguments, reply, processor); });
    view.bind ("__copyFile__", [&processor] (const Arguments& arguments, Reply reply) { copyFile (arguments, reply, processor); });
    view.bind ("__getHostApplicationName__", [] (const Arguments&, Reply reply) { getHostApplicationName (reply); });
    view.bind ("__getBuildNumber__", [] (const Arguments&, Reply reply) { getBuildNumber (reply); });
    view.bind ("__getBuildVariant__", [] (const Arguments&, Reply reply) { getBuildVariant (reply); });
    view.bind ("__reportError__", [] (const Arguments& arguments, Reply reply) { reportError (arguments, reply); });
    view.bind ("__setUser__", [&processor] (const Arguments& arguments, Reply reply) { setUser (arguments, reply, processor); });
    view.bind ("__clearUser__", [&processor] (const Arguments&, Reply reply) { clearUser (reply, processor); });
}

} // namespace revura::bindings
