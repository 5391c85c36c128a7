#pragma once

#include "plugin/async/SafeCallAsync.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

    Errors: "Failed to create destination file '<path>' before downloading. Error: <reason>",
    "Download failed with status code <code>" (-1 when no response arrived) and "failed to move
    downloaded file into place".

    Threads: construction, download and destruction on the message thread. Callbacks run on the
    download's own thread, or on the message thread for errors found before the download starts;
    they run without the downloader's lock held, so they may start other downloads. Callers that
    must reach the message thread post from them.
*/
class FileDownloader : private juce::URL::DownloadTaskListener
{
public:
    FileDownloader() = default;
    ~FileDownloader() override;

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

    /** One download; the task is destroyed before the temporary file it writes. */
    struct DownloadContext
    {
        CallbackList callbacks;
        std::unique_ptr<juce::TemporaryFile> temporaryFile;
        std::unique_ptr<juce::URL::DownloadTask> task;
    };

    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

    /** Takes a finished download out of the maps; its task is destroyed later on the message thread. */
    std::shared_ptr<DownloadContext> retire (const juce::String& temporaryPath);
    void destroyRetired();

    std::unordered_map<juce::String, std::shared_ptr<DownloadContext>> contexts;
    std::unordered_map<juce::String, juce::String> temporaryToDestination;
    std::vector<std::shared_ptr<DownloadContext>> retired;
    std::mutex mutex;
    SafeCallAsync safeCalls;
};

} // namespace revura
