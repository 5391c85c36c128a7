#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <string_view>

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
    std::function<void()> onCancel;
};

/** Downloads URLs to files for the page.

    Downloading is not built in yet: every request is answered at once through its onError.

    Threads: download on the message thread; callbacks on the message thread.
*/
class FileDownloader
{
public:
    FileDownloader() = default;
    FileDownloader (const FileDownloader&) = delete;
    FileDownloader& operator= (const FileDownloader&) = delete;

    void download (DownloadRequest request);
};

} // namespace revura
