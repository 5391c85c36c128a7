/*
 * Opens the desktop file browser on the folder that holds an existing item, or on the item itself
 * when it is a folder, and reports whether the opener started.
 */
#include "FileBrowser.h"

#include "plugin/webview/ExternalBrowser.h"

namespace revura::bindings
{

bool revealInFileBrowser (const juce::File& item)
{
    if (! item.exists())
        return false;
    const auto folder = item.isDirectory() ? item : item.getParentDirectory();
    return launchDesktopOpener (folder.getFullPathName().toStdString());
}

} // namespace revura::bindings
