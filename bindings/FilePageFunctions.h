#pragma once

#include "plugin/webview/PageView.h"

namespace revura
{
class IntegrationAudioProcessor;
}

namespace revura::bindings
{

/** The page functions that resolve, list, write, copy and delete files inside the user
    directories. Every page-given path must lie strictly inside its directory's folder
    (resolveFilePath); paths in replies are full native paths, listings are relative to the
    directory's folder with forward slashes.

    Threads: message thread; findInFolder lists on a pool thread.
*/

/** Two strings, relative path and directory name: the full path, nothing created. */
void resolveFilePathOnDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** One object {userFolderPath, rootDir, includeFiles, includeDirectories, recursive}. The listing
    follows only links that stay inside the directory, enters no folder twice (so link loops end)
    and fails with "Find in folder failed: too many entries" rather than grow without bound.
*/
void findInFolder (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** Two strings, relative path and directory name: deletes that file when it is one. */
void deleteFileFromDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** Three strings, relative path, Base64 data and directory name: replaces the target (a folder
    too) by the data. The data is decoded and written beside the target first, so the old content
    stays whole when anything fails.
*/
void writeFileToDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** One object {relPath, jsonToWrite, directory}: the text written unchanged, replacing the target. */
void writeJsonToDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** One object {sourceFilePath, sourceRootDir, destFilePath, destRootDir}: true when copied. */
void copyFile (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor);

/** Two strings, file name and Base64 data: the file in the user-audio folder the view serves. */
void storeAudioFile (const nlohmann::json& arguments, const PageView::Reply& reply);

} // namespace revura::bindings
