#pragma once

#include <string>
#include <vector>

namespace revura::test
{

/** The page functions every plug-in binds into every view, in the order they are bound. */
inline const std::vector<std::string> sharedPageFunctions {
    "__applyInstructions__", "__saveGraphSnapshot__", "__renderElementaryGraphToFile__", "__rebuildElemRuntime__", "__gcElemRuntime__",
    "__loadAudioResource__", "__clearAudioResourceCache__", "__requestStateUpdate__", "__requestLatestState__", "__requestTrackProperties__",
    "__proxyPostRequest__", "__proxyPostFormDataRequest__", "__getAuthCredentials__", "__storeAuthCredentials__", "__clearCookies__",
    "__copyFileToClipboard__", "__getNavigationAvailability__", "__openInExternalBrowser__", "__storeAudioFile__",
    "__getBaseUrlForNativeFetch__", "__getState__", "__performDrag__", "__performTextDrag__", "__sendSpaceKeyEvent__",
    "__sendBackspaceKeyEvent__", "__sendWindowsKeyEvent__", "__log__", "__saveLogsToDisk__", "__dragResizeBottomRightCorner__",
    "__requestWindowSize__", "__resolveFilePathOnDisk__", "__findInFolder__", "__revealFilePathOnDisk__", "__downloadFileToDisk__",
    "__installPresetToDisk__", "__resolvePresetPathOnDisk__", "__deleteFileFromDisk__", "__writeFileToDisk__", "__writeJsonToDisk__",
    "__copyFile__", "__readCustomDragData__", "__getHostApplicationName__", "__getBuildNumber__", "__getBuildVariant__",
    "__reportError__", "__setUser__", "__clearUser__", "__ipcNetworkStatusProbe__", "__enableMacOSClipboardShortcuts__" };

/** The main plug-in's update manager binds these after the shared ones. */
inline const std::vector<std::string> updaterPageFunctions {
    "__updaterTriggerCheck__", "__updaterDownloadAndInstall__", "__updaterInstall__",
    "__updaterCancel__", "__updaterStartPeriodicChecks__", "__updaterStopPeriodicChecks__" };

} // namespace revura::test
