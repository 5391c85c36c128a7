#pragma once

#include "plugin/webview/PageView.h"

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** The page functions that show files in the system's file browser.

    Threads: message thread; saveLogsToDisk builds its archive on a pool thread.
*/

/** One string, an absolute path (a relative one is taken from the working folder) of at most
    maxPageFilePathBytes: opens the file browser there, only while the editor is open. */
void revealFilePathOnDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** One string, the archive's name: the instance's log files as a ZIP archive of that name in the
    downloads folder, revealed once written; replies whether it was written.
*/
void saveLogsToDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

} // namespace revura::bindings
