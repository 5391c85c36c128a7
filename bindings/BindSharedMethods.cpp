/*
 * Registers every name the page can call natively on one page view. Each binding is a lambda that
 * forwards the page's JSON arguments and its Reply to a free function of the page-function files.
 * The lambdas hold the processor, and in a few cases the view, by reference, so both must outlive
 * the view's bindings. Handlers whose function takes no arguments ignore whatever the page passes.
 * The two drag bindings also give the view a page script to run before the call.
 */
#include "BindSharedMethods.h"

#include "AccountPageFunctions.h"
#include "ClipboardPageFunctions.h"
#include "DiagnosticsPageFunctions.h"
#include "DownloadPageFunctions.h"
#include "DragPageFunctions.h"
#include "EnginePageFunctions.h"
#include "FilePageFunctions.h"
#include "KeyPageFunctions.h"
#include "NetworkStatusProbe.h"
#include "PresetPageFunctions.h"
#include "ProxyPageFunctions.h"
#include "RevealPageFunctions.h"
#include "StatePageFunctions.h"
#include "WindowPageFunctions.h"

namespace revura::bindings
{

// Each lambda takes Reply by value so the forwarded function can copy it into callbacks that
// answer later, as the download, drag and audio-loading functions do.
void bindSharedMethods (PageView& view, IntegrationAudioProcessor& processor)
{
    using Reply = PageView::Reply;
    using Arguments = nlohmann::json;

    // Replies empty on success and "No runtime receiver!" when the processor returns -1; for any
    // other code it replies the runtime's description of that code.
    view.bind ("__applyInstructions__", [&processor] (const Arguments& arguments, Reply reply) { applyInstructions (arguments, reply, processor); });
    view.bind ("__saveGraphSnapshot__", [&processor] (const Arguments& arguments, Reply reply) { saveGraphSnapshot (arguments, reply, processor); });
    // Needs exactly four elements: output path, instructions, duration in milliseconds and a
    // resource map. The render runs as a background job and replies the output path when it is
    // done.
    view.bind ("__renderElementaryGraphToFile__", [&processor] (const Arguments& arguments, Reply reply) { renderElementaryGraphToFile (arguments, reply, processor); });
    // Reapplies the processor's stored graph state, which __saveGraphSnapshot__ sets, then replies
    // empty.
    view.bind ("__rebuildElemRuntime__", [&processor] (const Arguments&, Reply reply) { rebuildElemRuntime (reply, processor); });
    // Replies the ids the runtime collected, in ascending order, as JSON numbers.
    view.bind ("__gcElemRuntime__", [&processor] (const Arguments&, Reply reply) { gcElemRuntime (reply, processor); });
    // A name that is already loaded replies at once with the current sample rate and its duration.
    // Otherwise the sound is fetched or read and decoded off the message thread.
    view.bind ("__loadAudioResource__", [&processor] (const Arguments& arguments, Reply reply) { loadAudioResource (arguments, reply, processor); });
    // Replies empty once the processor has pruned its audio resources.
    view.bind ("__clearAudioResourceCache__", [&processor] (const Arguments&, Reply reply) { clearAudioResourceCache (reply, processor); });
    view.bind ("__requestStateUpdate__", [&processor] (const Arguments& arguments, Reply reply) { requestStateUpdate (arguments, reply, processor); });
    view.bind ("__requestLatestState__", [&processor] (const Arguments&, Reply reply) { requestLatestState (reply, processor); });
    view.bind ("__requestTrackProperties__", [&processor] (const Arguments&, Reply reply) { requestTrackProperties (reply, processor); });
    view.bind ("__proxyPostRequest__", [&processor] (const Arguments& arguments, Reply reply) { proxyPostRequest (arguments, reply, processor); });
    view.bind ("__proxyPostFormDataRequest__", [&processor] (const Arguments& arguments, Reply reply) { proxyPostFormDataRequest (arguments, reply, processor); });
    view.bind ("__getAuthCredentials__", [&processor] (const Arguments&, Reply reply) { getAuthCredentials (reply, processor); });
    view.bind ("__storeAuthCredentials__", [&processor] (const Arguments& arguments, Reply reply) { storeAuthCredentials (arguments, reply, processor); });
    view.bind ("__clearCookies__", [&view] (const Arguments&, Reply reply) { clearCookies (reply, view); });
    // Lambdas that capture nothing, like this one, touch neither the processor nor the view; the
    // clipboard goes through the module-wide DesktopClipboard.
    view.bind ("__copyFileToClipboard__", [] (const Arguments& arguments, Reply reply) { copyFileToClipboard (arguments, reply); });
    view.bind ("__getNavigationAvailability__", [&view] (const Arguments&, Reply reply) { getNavigationAvailability (reply, view); });
    view.bind ("__openInExternalBrowser__", [&processor] (const Arguments& arguments, Reply reply) { openInExternalBrowser (arguments, reply, processor); });
    view.bind ("__storeAudioFile__", [] (const Arguments& arguments, Reply reply) { storeAudioFile (arguments, reply); });
    view.bind ("__getBaseUrlForNativeFetch__", [] (const Arguments&, Reply reply) { getBaseUrlForNativeFetch (reply); });
    view.bind ("__getState__", [&processor] (const Arguments&, Reply reply) { getState (reply, processor); });
    // The third argument is the page script PageView::bind runs before the call, which keeps the
    // page's own drag from starting alongside the native one. Both drag bindings need the
    // processor for the editor check and the view to start the drag.
    view.bind ("__performDrag__", [&processor, &view] (const Arguments& arguments, Reply reply) { performDrag (arguments, reply, processor, view); }, holdOffPageDragStep);
    view.bind ("__performTextDrag__", [&processor, &view] (const Arguments& arguments, Reply reply) { performTextDrag (arguments, reply, processor, view); }, holdOffPageDragStep);
    view.bind ("__sendSpaceKeyEvent__", [&processor] (const Arguments&, Reply reply) { sendSpaceKeyEvent (reply, processor); });
    view.bind ("__sendBackspaceKeyEvent__", [&processor] (const Arguments&, Reply reply) { sendBackspaceKeyEvent (reply, processor); });
    view.bind ("__sendWindowsKeyEvent__", [&processor] (const Arguments& arguments, Reply reply) { sendWindowsKeyEvent (arguments, reply, processor); });
    view.bind ("__log__", [] (const Arguments& arguments, Reply reply) { log (arguments, reply); });
    view.bind ("__saveLogsToDisk__", [&processor] (const Arguments& arguments, Reply reply) { saveLogsToDisk (arguments, reply, processor); });
    view.bind ("__dragResizeBottomRightCorner__", [&processor] (const Arguments&, Reply reply) { dragResizeBottomRightCorner (reply, processor); });
    view.bind ("__requestWindowSize__", [&processor] (const Arguments& arguments, Reply reply) { requestWindowSize (arguments, reply, processor); });
    view.bind ("__resolveFilePathOnDisk__", [&processor] (const Arguments& arguments, Reply reply) { resolveFilePathOnDisk (arguments, reply, processor); });
    view.bind ("__findInFolder__", [&processor] (const Arguments& arguments, Reply reply) { findInFolder (arguments, reply, processor); });
    view.bind ("__revealFilePathOnDisk__", [&processor] (const Arguments& arguments, Reply reply) { revealFilePathOnDisk (arguments, reply, processor); });
    // The arguments are a relative path, a URL and a directory name. The answer comes later from
    // the download's own callbacks, not from this call.
    view.bind ("__downloadFileToDisk__", [&processor] (const Arguments& arguments, Reply reply) { downloadFileToDisk (arguments, reply, processor); });
    view.bind ("__installPresetToDisk__", [&processor] (const Arguments& arguments, Reply reply) { installPresetToDisk (arguments, reply, processor); });
    view.bind ("__resolvePresetPathOnDisk__", [&processor] (const Arguments& arguments, Reply reply) { resolvePresetPathOnDisk (arguments, reply, processor); });
    view.bind ("__deleteFileFromDisk__", [&processor] (const Arguments& arguments, Reply reply) { deleteFileFromDisk (arguments, reply, processor); });
    view.bind ("__writeFileToDisk__", [&processor] (const Arguments& arguments, Reply reply) { writeFileToDisk (arguments, reply, processor); });
    view.bind ("__writeJsonToDisk__", [&processor] (const Arguments& arguments, Reply reply) { writeJsonToDisk (arguments, reply, processor); });
    view.bind ("__copyFile__", [&processor] (const Arguments& arguments, Reply reply) { copyFile (arguments, reply, processor); });
    view.bind ("__readCustomDragData__", [] (const Arguments&, Reply reply) { readCustomDragData (reply); });
    view.bind ("__getHostApplicationName__", [] (const Arguments&, Reply reply) { getHostApplicationName (reply); });
    view.bind ("__getBuildNumber__", [] (const Arguments&, Reply reply) { getBuildNumber (reply); });
    // The build number and variant are fixed strings in DiagnosticsPageFunctions.
    view.bind ("__getBuildVariant__", [] (const Arguments&, Reply reply) { getBuildVariant (reply); });
    view.bind ("__reportError__", [] (const Arguments& arguments, Reply reply) { reportError (arguments, reply); });
    view.bind ("__setUser__", [&processor] (const Arguments& arguments, Reply reply) { setUser (arguments, reply, processor); });
    view.bind ("__clearUser__", [&processor] (const Arguments&, Reply reply) { clearUser (reply, processor); });
    view.bind ("__ipcNetworkStatusProbe__", [&processor] (const Arguments&, Reply reply) { ipcNetworkStatusProbe (reply, processor); });
    view.bind ("__enableMacOSClipboardShortcuts__", [&processor] (const Arguments& arguments, Reply reply) { enableMacOSClipboardShortcuts (arguments, reply, processor); });
}

} // namespace revura::bindings
