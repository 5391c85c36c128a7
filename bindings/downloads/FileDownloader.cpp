#include "FileDownloader.h"

#include "client/HttpRequest.h"

#include <algorithm>
#include <stdexcept>

namespace revura
{
namespace
{
bool isSuccessStatus (int statusCode)
{
    return statusCode >= 200 && statusCode < 300;
}

std::string statusError (long statusCode)
{
    // The client reports 0 when no response arrived; callers know that case as -1.
    return "Download failed with status code " + std::to_string (statusCode == 0 ? -1 : statusCode);
}
} // namespace

FileDownloader::FileDownloader()
    : FileDownloader (Limits {})
{
}

FileDownloader::FileDownloader (Limits limitsIn)
    : limits (limitsIn)
{
}

FileDownloader::~FileDownloader()
{
    safeCalls.invalidate();

    // Destroying a context stops its thread and waits for it, and the thread may be waiting for
    // the mutex in progress or finished: collect everything first, destroy it unlocked. A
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

    // The entry is in place before the thread starts, because the thread may finish at once. The
    // connection is made on that thread, so a slow or silent server never holds up the caller.
    const std::scoped_lock lock (mutex);
    contexts[key] = context;
    temporaryToDestination[temporary.getFullPathName()] = key;
    context->transfer = std::jthread ([this, url = std::move (request.url), temporary] (std::stop_token stop) {
        transfer (url, temporary, stop);
    });
}

void FileDownloader::transfer (const std::string& url, const juce::File& temporary, const std::stop_token& stop)
{
    client::HttpRequest request;
    request.url = url;
    request.transport.connectTimeout = limits.connect;
    request.transport.lowSpeedTime = limits.stall;

    long statusCode = 0;
    bool complete = false;
    {
        juce::FileOutputStream output (temporary);
        if (! output.openedOk() || ! output.setPosition (0) || output.truncate().failed())
            return finished (temporary.getFullPathName(), false, 0);

        std::uint64_t received = 0;
        const client::BodyChunkReceiver receiver = [&] (std::string_view chunk, const client::ResponseHead& head) {
            statusCode = head.status;
            if (! isSuccessStatus (static_cast<int> (head.status)))
                return; // an error page is no file
            if (! output.write (chunk.data(), chunk.size()))
                throw std::runtime_error ("the temporary file could not be written");
            received += chunk.size();
            if (head.contentLength && *head.contentLength > 0)
                progress (temporary.getFullPathName(), received, *head.contentLength);
        };

        try
        {
            statusCode = client::streamRequest (request, receiver, stop).status;
            output.flush();
            complete = output.getStatus().wasOk();
        }
        catch (const client::RequestCancelled&)
        {
            return; // the downloader is going: nobody is answered
        }
        catch (const std::exception&)
        {
            // No connection, a stalled or broken body, or a write error: the status seen so far.
        }
    }

    finished (temporary.getFullPathName(), complete && isSuccessStatus (static_cast<int> (statusCode)), statusCode);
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

void FileDownloader::finished (const juce::String& temporaryPath, bool success, long statusCode)
{
    CallbackList callbacks;
    std::string error;
    {
        const std::scoped_lock lock (mutex);
        const auto context = retire (temporaryPath);
        if (context == nullptr)
            return;

        if (! success)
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

    for (const auto& request : callbacks)
    {
        if (error.empty())
            request->onSuccess();
        else
            request->onError (error);
    }

    // The retired context, and with it this thread, is joined on the message thread: a thread
    // cannot join itself. Posted after the callbacks, so the join never waits for their work.
    safeCalls.callAsync ([this] { destroyRetired(); });
}

void FileDownloader::progress (const juce::String& temporaryPath, std::uint64_t bytesDownloaded, std::uint64_t totalLength)
{
    CallbackList callbacks;
    {
        const std::scoped_lock lock (mutex);
        const auto destination = temporaryToDestination.find (temporaryPath);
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
