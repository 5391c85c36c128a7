/*
 * Page functions for files. Each one first checks the shape of its JSON arguments and replies
 * "Invalid arguments" on a mismatch. It then turns each page-given path into a file inside a named
 * user directory (resolveOrReply) and acts on disk. Exactly one reply is sent on every path.
 * Errors reply an empty value with a message, and successes reply a value with an empty error.
 * findInFolder is the only function here that does its work off the message thread: it hands the
 * walk to a background job and replies through a safe callback.
 */
#include "FilePageFunctions.h"

#include "ArgumentReaders.h"
#include "Base64FileWriter.h"
#include "FolderListing.h"
#include "PathContainment.h"
#include "UserDirectory.h"
#include "plugin/IntegrationAudioProcessor.h"
#include "plugin/webview/UserAudioFolder.h"

#include <exception>
#include <filesystem>
#include <limits>

namespace revura::bindings
{
namespace
{
juce::String toJuceString (const std::string& text)
{
    // The explicit length keeps any embedded zero bytes, and the int cast is why writeJsonToDisk
    // rejects text longer than INT_MAX first.
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

std::string fullPath (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

/** The file a page-given path names, or nothing after the error has been replied. */
std::optional<juce::File> resolveOrReply (const std::string& relativePath, UserDirectory directory,
                                          IntegrationAudioProcessor& processor, const PageView::Reply& reply)
{
    // On failure the resolver's own error text goes back to the page unchanged.
    auto file = resolveFilePath (relativePath, directory, processor);
    if (file.isFailure())
    {
        reply ({}, file.getError());
        return std::nullopt;
    }
    return *file.getValue();
}

/** For the functions whose arguments are exactly `count` strings, element 0 a relative path and
    the last a directory name: the file, or nothing after "Invalid arguments" or a path error has
    been replied. A name that is not in the table throws.
*/
std::optional<juce::File> resolvePathArguments (const nlohmann::json& arguments, std::size_t count,
                                                IntegrationAudioProcessor& processor, const PageView::Reply& reply)
{
    if (! areExactlyStrings (arguments, count))
    {
        reply ({}, "Invalid arguments");
        return std::nullopt;
    }
    // The directory name is always the last argument: element 1 of two or element 2 of three.
    // Element 0 is always the relative path.
    const auto directory = lookUpUserDirectory (getString (arguments[count - 1]));
    return resolveOrReply (getString (arguments[0]), directory, processor, reply);
}

std::filesystem::path toPath (const juce::File& file)
{
    return std::filesystem::path (file.getFullPathName().toStdString());
}
} // namespace

void resolveFilePathOnDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (const auto file = resolvePathArguments (arguments, 2, processor, reply))
        reply (fullPath (*file), {});
}

void findInFolder (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    // Reading the options happens in one try block, so a missing or mistyped member, or an unknown
    // directory name, becomes a single "Find in folder failed:" reply.
    if (! isExactlyOneObject (arguments))
        return reply ({}, "Invalid arguments");

    std::string userFolderPath;
    UserDirectory directory {};
    bool includeFiles = false, includeDirectories = false, recursive = false;
    try
    {
        const auto& options = arguments[0];
        userFolderPath = getRequiredStringMember (options, "userFolderPath");
        const auto& rootDir = getRequiredStringMember (options, "rootDir");
        directory = lookUpUserDirectory (rootDir);
        includeFiles = getRequiredBoolMember (options, "includeFiles");
        includeDirectories = getRequiredBoolMember (options, "includeDirectories");
        recursive = getRequiredBoolMember (options, "recursive");
    }
    catch (const std::exception& error)
    {
        return reply ({}, std::string ("Find in folder failed: ") + error.what());
    }

    // Asking for neither kind of item replies an empty array at once, without resolving any path
    // or starting a job.
    if (! includeFiles && ! includeDirectories)
        return reply (nlohmann::json::array(), {});

    // The directory's own folder is the base of the listing: items are reported relative to it,
    // and links must stay inside it to be followed.
    const auto base = resolveUserDirectory (directory, processor);
    if (base.isFailure())
        return reply ({}, base.getError());
    const auto start = resolveOrReply (userFolderPath, directory, processor, reply);
    if (! start)
        return;

    FolderListingOptions options;
    options.includeFiles = includeFiles;
    options.includeDirectories = includeDirectories;
    options.recursive = recursive;
    // The safe callback is made here on the message thread, so the background job replies through
    // it rather than through the raw reply.
    auto callback = processor.makeSafeWebViewCallback (reply);
    // Paths and options are captured by value, so the job does not depend on anything on the
    // caller's stack. The lambda is mutable only so that the job's stop token can be stored into
    // its copy of the options.
    processor.runInBackground ([callback, base = toPath (*base.getValue()), start = toPath (*start), options] (const std::stop_token& stop) mutable {
        // A deep tree takes long to walk: removing the plug-in stops the walk.
        options.stop = stop;
        const auto listing = listFolder (base, start, options);
        if (listing.isFailure())
            return callback.replyError ("Find in folder failed: " + listing.getError());
        callback.reply (*listing.getValue());
    });
}

void deleteFileFromDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    const auto file = resolvePathArguments (arguments, 2, processor, reply);
    if (! file)
        return;

    // Nothing to delete is no failure; a file that stays is.
    if (file->existsAsFile() && ! file->deleteFile())
        return reply ({}, "failed to delete file");
    // A file that was never there also gets the success reply.
    reply ({}, {});
}

void writeFileToDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    const auto file = resolvePathArguments (arguments, 3, processor, reply);
    if (! file)
        return;

    // With replace, a folder that stands where the file goes is replaced too. storeAudioFile uses
    // fail instead.
    switch (writeBase64ToFile (*file, getString (arguments[1]), FolderInTheWay::replace))
    {
        case Base64WriteResult::written:     return reply (fullPath (*file), {});
        case Base64WriteResult::invalidData: return reply ({}, "invalid file data");
        case Base64WriteResult::cannotOpen:
        // A file that cannot be opened and a failed write give the page the same message.
        case Base64WriteResult::writeFailed: return reply ({}, "failed to store file");
    }
}

void writeJsonToDisk (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! isExactlyOneObject (arguments))
        return reply ({}, "writeJsonToDisk Invalid arguments");

    std::string relPath, jsonToWrite, directoryName;
    try
    {
        const auto& options = arguments[0];
        relPath = getRequiredStringMember (options, "relPath");
        jsonToWrite = getRequiredStringMember (options, "jsonToWrite");
        directoryName = getRequiredStringMember (options, "directory");
    }
    catch (const std::exception& error)
    {
        return reply ({}, std::string ("writeJsonToDisk - Invalid arguments: ") + error.what());
    }

    // Unlike lookUpUserDirectory, this lookup returns nothing for an unknown name, so the error is
    // replied here instead of thrown.
    const auto directory = findUserDirectory (directoryName);
    if (! directory)
        return reply ({}, "Unknown user directory");
    const auto file = resolveOrReply (relPath, *directory, processor, reply);
    if (! file)
        return;

    // Text whose length exceeds INT_MAX would not survive the int conversion in toJuceString, so
    // it is refused before anything is created on disk.
    if (jsonToWrite.size() > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return reply ({}, "failed to write file");

    const auto parent = file->getParentDirectory();
    // The parent folder is created first so that a new nested path can be written. Failing to
    // create it names that folder in the error.
    if (! parent.createDirectory())
        return reply ({}, "unableToCreateDirectory : " + fullPath (parent));
    // The text is written as plain bytes with no header and no line-ending conversion, replacing
    // the file's previous content.
    if (! file->replaceWithText (toJuceString (jsonToWrite), false, false, nullptr))
        return reply ({}, "failed to write file");
    reply (fullPath (*file), {});
}

void copyFile (const nlohmann::json& arguments, const PageView::Reply& reply, IntegrationAudioProcessor& processor)
{
    if (! isExactlyOneObject (arguments))
        return reply ({}, "Invalid arguments");

    std::string sourcePath, destinationPath;
    UserDirectory sourceDirectory {}, destinationDirectory {};
    try
    {
        const auto& options = arguments[0];
        sourcePath = getRequiredStringMember (options, "sourceFilePath");
        sourceDirectory = lookUpUserDirectory (getRequiredStringMember (options, "sourceRootDir"));
        destinationPath = getRequiredStringMember (options, "destFilePath");
        destinationDirectory = lookUpUserDirectory (getRequiredStringMember (options, "destRootDir"));
    }
    catch (const std::exception& error)
    {
        return reply ({}, std::string ("Invalid arguments: ") + error.what());
    }

    // The source is resolved before the destination, so a bad source path is the error reported
    // when both paths are bad.
    const auto source = resolveOrReply (sourcePath, sourceDirectory, processor, reply);
    if (! source)
        return;
    const auto destination = resolveOrReply (destinationPath, destinationDirectory, processor, reply);
    if (! destination)
        return;

    // A source that is missing or is a folder is reported as a false result, not as an error.
    if (! source->existsAsFile())
        return reply (false, {});
    destination->getParentDirectory().createDirectory();
    // The reply's value is copyFileTo's own success flag.
    reply (source->copyFileTo (*destination), {});
}

void storeAudioFile (const nlohmann::json& arguments, const PageView::Reply& reply)
{
    if (! areExactlyStrings (arguments, 2))
        return reply ({}, "Invalid arguments");

    // The name comes from the page: it must stay inside the folder the view serves.
    const auto file = resolveInside (getUserAudioDirectory(), getString (arguments[0]));
    if (! file)
        return reply ({}, "Invalid file path");

    // With fail, a folder already at the target name makes the write fail instead of being
    // replaced.
    switch (writeBase64ToFile (*file, getString (arguments[1]), FolderInTheWay::fail))
    {
        // A successful write is followed by making the file private. If that step fails, the page
        // gets the same failure message as a failed write.
        case Base64WriteResult::written:     return reply ({}, makeUserAudioFilePrivate (*file) ? std::string() : "failed to store audio file");
        case Base64WriteResult::invalidData: return reply ({}, "invalid audio file data");
        case Base64WriteResult::cannotOpen:
        case Base64WriteResult::writeFailed: return reply ({}, "failed to store audio file");
    }
}

} // namespace revura::bindings
