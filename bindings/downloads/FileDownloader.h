#pragma once

#include "plugin/async/SafeCallAsync.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace revura
{

/** One request to download a URL to a file. Every callback must be set. */
struct DownloadRequest
{
    juce::File destination;
    std::string url;
    std::function<void()> onSuccess;
    std::function<void (std::string_view)> onError;
    std::function<void (double)> onProgress;
    std::function<void()> onCancel; // kept with the request; the downloader never calls it
};

/** Downloads URLs to files for the page.

    A download writes into a temporary file beside its destination and renames it over the
    destination only when the whole body arrived with a 2xx status, so a destination never holds a
    partial file or an error page and keeps its old content when a download fails. Requests for a
    destination whose download is running join it (its URL wins) and are answered in arrival order;
    once it has finished, the next request starts a new download.

    Each request gets exactly one of onSuccess or onError, unless the downloader is destroyed
    before its download finishes: destruction stops every running download, removes its temporary
    file and drops its callbacks uncalled. onProgress gets the fraction received, from 0 up to 1,
    and only when the server announced the length.

    Every download connects and transfers on a thread of its own, so a slow or silent server never
    holds up the caller; a connection that is not made within the connect limit, or a server that
    sends nothing for the stall limit, fails the download (status -1 before any response).

    Errors: "Failed to create destination file '<path>' before downloading. Error: <reason>",
    "Download failed with status code <code>" (-1 when no response arrived) and "failed to move
    downloaded file into place".

    Threads: construction, download and destruction on the message thread. Callbacks run on the
    download's own thread, or on the caller's thread for errors found before the download starts;
    they run without the downloader's lock held, so they may start other downloads. Callers that
    must reach the message thread post from them.
*/
class FileDownloader
{
public:
    /** How long a download may take to connect, and how long its server may send nothing. */
    struct Limits
    {
        std::chrono::milliseconds connect { 15000 };
        std::chrono::seconds stall { 30 };
    };

    FileDownloader();
    explicit FileDownloader (Limits limits);
    ~FileDownloader();

    FileDownloader (const FileDownloader&) = delete;
    FileDownloader& operator= (const FileDownloader&) = delete;

    void download (DownloadRequest request);

private:
    struct DownloadCallbacks
    {
        std::function<void()> onSuccess;
        std::function<void (std::string_view)> onError;
        std::function<void (double)> onProgress;
        std::function<void()> onCancel;
    };

    using CallbackList = std::vector<std::shared_ptr<const DownloadCallbacks>>;

    /** One download; its thread is stopped and joined before the temporary file it writes goes. */
    struct DownloadContext
    {
        CallbackList callbacks;
        std::unique_ptr<juce::TemporaryFile> temporaryFile;
        std::jthread transfer;
    };

    /** The body of a download's thread: fetches the URL into the temporary file. */
    void transfer (const std::string& url, const juce::File& temporary, const std::stop_token& stop);
    void finished (const juce::String& temporaryPath, bool success, long statusCode);
    void progress (const juce::String& temporaryPath, std::uint64_t bytesDownloaded, std::uint64_t totalLength);

    /** Takes a finished download out of the maps; its thread is joined later on the message thread. */
    std::shared_ptr<DownloadContext> retire (const juce::String& temporaryPath);
    void destroyRetired();

    const Limits limits;
    std::unordered_map<juce::String, std::shared_ptr<DownloadContext>> contexts;
    std::unordered_map<juce::String, juce::String> temporaryToDestination;
    std::vector<std::shared_ptr<DownloadContext>> retired;
    std::mutex mutex;
    SafeCallAsync safeCalls;
};

} // namespace revura
