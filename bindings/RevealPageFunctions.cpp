/*
 * Shows files from the page in the system's file browser. revealFilePathOnDisk requires an open
 * editor and an existing file, and makes a relative path absolute against the working folder.
 * saveLogsToDisk writes the instance's logs as an archive in a background job, keeps the page's
 * name inside the downloads folder, and reveals the archive once it is written.
 */
#include "RevealPageFunctions.h"

#include "ArgumentReaders.h"
#include "FileBrowser.h"
#include "LogArchive.h"
#include "PathContainment.h"
#include "UserDirectory.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "plugin/webview/PageFilePath.h"

namespace revura::bindings
{

void revealFilePathOnDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (processor.getActiveEditor() == nullptr)
        return reply ({}, "do not try revealing a file when the UI is hidden!");
    if (! areExactlyStrings (arguments, 1))
        return reply ({}, "Invalid arguments");

    // A relative path is taken from the working folder, as it always was.
    const auto& path = getString (arguments[0]);
    // "notes/a.txt" with the working folder "/Users/x" becomes "/Users/x/notes/a.txt", while a
    // path that starts with "/" is used as given. pageNamedFile may return nothing, and that case
    // is replied as a missing file.
    const auto item = pageNamedFile (path.starts_with ('/') ? path : juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString() + "/" + path);
    if (! item || ! item->exists())
        return reply ({}, "File does not exist on disk");

    revealInFileBrowser (*item);
    reply ({}, {});
}

void saveLogsToDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! areExactlyStrings (arguments, 1))
        return reply ({}, "Invalid arguments");

    auto callback = processor.makeSafeWebViewCallback (reply);
    // The logs folder is looked up before the job starts and captured with the page's name; the
    // archive's path is resolved inside the job.
    processor.runInBackground ([callback, name = getString (arguments[0]), logsFolder = getLogsDirectory (processor)] (const std::stop_token& stop) {
        // The name comes from the page: the archive must stay inside the downloads folder.
        const auto archive = resolveInside (getDownloadsDirectory(), name);
        if (! archive)
            return callback.replyError ("Invalid file path");

        const auto written = writeLogArchive (logsFolder, *archive, juce::String::fromUTF8 (name.c_str()), stop);
        // The archive is revealed only when it was written; the reply carries the written flag
        // either way.
        if (written)
            revealInFileBrowser (*archive);
        callback.reply (written);
    });
}

} // namespace revura::bindings
