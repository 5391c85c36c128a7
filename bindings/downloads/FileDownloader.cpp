#include "FileDownloader.h"

#include <algorithm>

namespace revura
{
namespace
{
bool isSuccessStatus (int statusCode)
{
    return statusCode >= 200 && statusCode < 300;
}

std::string statusError (int statusCode)
{
    // The library reports 0 when no response arrived; callers know that case as -1.
    return "Download failed with status code " + std::to_string (statusCode == 0 ? -1 : statusCode);
}
} // namespace

FileDownloader::~FileDownloader()
{
    safeCalls.invalidate();

    // Destroying a context stops its task and waits for the task's thread, which may be waiting
    // for the mutex in progress or finished: collect everything first, destroy it unlocked. A
    // thread that gets the mutex afterwards finds the maps empty and touches nothing.
    std::vector<std::shared_ptr<DownloadContext>> doomed;
    {
        const std::scoped_lock lock (mutex);
        for (auto& [key, context] : contexts)
            doomed.push_back (std::move (context));
        doomed.insert (doomed.end(), retired.begin(), retired.end());
        contexts.clear();
        temporaryToDestination.clear();
        retired.clear();
    }
    doomed.clear();
}

void FileDownloader::download (DownloadRequest request)
{
    const auto key = request.destination.getFullPathName();
    auto callbacks = std::make_shared<const DownloadCallbacks> (DownloadCallbacks { std::move (request.onSuccess),
                                                                                    std::move (request.onError),
                                                                                    std::move (request.onProgress),
                                                                                    std::move (request.onCancel) });
    {
        const std::scoped_lock lock (mutex);
        if (const auto running = contexts.find (key); running != contexts.end())
        {
            running->second->callbacks.push_back (std::move (callbacks));
            return;
        }
    }

    auto temporaryFile = std::make_unique<juce::TemporaryFile> (request.destination, 0);
    if (const auto created = temporaryFile->getFile().create(); created.failed())
    {
        callbacks->onError ("Failed to create destination file '" + key.toStdString()
                            + "' before downloading. Error: " + created.getErrorMessage().toStdString());
        return;
    }

    const auto temporary = temporaryFile->getFile();
    auto context = std::make_shared<DownloadContext>();
    context->callbacks.push_back (callbacks);
    context->temporaryFile = std::move (temporaryFile);

    // The entry is in place before the task exists, because the task's thread may finish before
    // downloadToFile returns. The mutex is not held while the library connects, so a slow server
    // does not hold up the other downloads' callbacks.
    {
        const std::scoped_lock lock (mutex);
        contexts[key] = context;
        temporaryToDestination[temporary.getFullPathName()] = key;
    }

    auto task = juce::URL (juce::String::fromUTF8 (request.url.c_str()))
                    .downloadToFile (temporary, juce::URL::DownloadTaskOptions().withListener (this));

    {
        const std::scoped_lock lock (mutex);
        if (task != nullptr)
        {
            context->task = std::move (task);
            return;
        }

        // No task: the temporary file could not be opened or no response arrived. Nobody else
        // can have joined yet (requests arrive on this thread), so only this request is answered.
        temporaryToDestination.erase (temporary.getFullPathName());
        contexts.erase (key);
    }
    callbacks->onError (statusError (-1));
}

std::shared_ptr<FileDownloader::DownloadContext> FileDownloader::retire (const juce::String& temporaryPath)
{
    const auto destination = temporaryToDestination.find (temporaryPath);
    if (destination == temporaryToDestination.end())
        return nullptr;

    const auto found = contexts.find (destination->second);
    temporaryToDestination.erase (destination);
    if (found == contexts.end())
        return nullptr;

    auto context = std::move (found->second);
    contexts.erase (found);
    retired.push_back (context);
    return context;
}

void FileDownloader::destroyRetired()
{
    std::vector<std::shared_ptr<DownloadContext>> doomed;
    {
        const std::scoped_lock lock (mutex);
        doomed.swap (retired);
    }
}

void FileDownloader::finished (juce::URL::DownloadTask* task, bool success)
{
    if (task == nullptr)
        return;

    CallbackList callbacks;
    std::string error;
    {
        const std::scoped_lock lock (mutex);
        const auto context = retire (task->getTargetLocation().getFullPathName());
        if (context == nullptr)
            return;

        // The library calls a complete error page a success; only a 2xx body is the file.
        const auto statusCode = task->statusCode();
        if (! success || ! isSuccessStatus (statusCode))
        {
            context->temporaryFile->deleteTemporaryFile();
            error = statusError (statusCode);
        }
        else if (! context->temporaryFile->getFile().existsAsFile()
                 || ! context->temporaryFile->overwriteTargetFileWithTemporary())
        {
            context->temporaryFile->deleteTemporaryFile();
            error = "failed to move downloaded file into place";
        }

        callbacks = context->callbacks;
    }

    // The retired context, and with it this task, is destroyed on the message thread: a task
    // cannot be destroyed on its own thread.
    safeCalls.callAsync ([this] { destroyRetired(); });

    for (const auto& request : callbacks)
    {
        if (error.empty())
            request->onSuccess();
        else
            request->onError (error);
    }
}

void FileDownloader::progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // Without a known length there is no fraction to give.
    if (task == nullptr || totalLength <= 0)
        return;

    CallbackList callbacks;
    {
        const std::scoped_lock lock (mutex);
        const auto destination = temporaryToDestination.find (task->getTargetLocation().getFullPathName());
        if (destination == temporaryToDestination.end())
            return;

        if (const auto context = contexts.find (destination->second); context != contexts.end())
            callbacks = context->second->callbacks;
    }

    const auto fraction = std::clamp (static_cast<double> (bytesDownloaded) / static_cast<double> (totalLength), 0.0, 1.0);
    for (const auto& request : callbacks)
        request->onProgress (fraction);
}

} // namespace revura
