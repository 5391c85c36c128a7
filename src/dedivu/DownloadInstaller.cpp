/*
 * Downloads an installer into the updater's data folder and hands the file to an install step.
 * installerPathFor takes the file name from the URL's last path segment. downloadSteps streams the
 * response into a PartialDownload, checking status and content length once and publishing
 * Downloading after each chunk. It then renames the finished temporary file onto the installer
 * path and calls the install step. The install step therefore runs only on a committed file, and
 * its failures pass through the same logging wrapper as download failures.
 */
#include "src/dedivu/DownloadInstaller.h"

#include "client/HttpRequest.h"
#include "src/dedivu/UpdaterError.h"
#include "src/dedivu/UpdaterLog.h"

#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace dedivu_updater
{
namespace
{

/** A download's own file beside the installer path, renamed onto it once complete: two instances
    downloading the same installer never write into one file, and the installer path only ever
    names a whole download. Removed unless committed. */
class PartialDownload
{
public:
    // mkostemp fills the six X's with a unique suffix and creates the file exclusively; O_CLOEXEC
    // keeps the descriptor out of child processes. For target /data/setup.run the file is like
    // /data/.setup.run.part-k3Zq9a.
    explicit PartialDownload (const std::filesystem::path& target) : target (target)
    {
        auto pattern = (target.parent_path() / ("." + target.filename().string() + ".part-XXXXXX")).string();
        const int descriptor = ::mkostemp (pattern.data(), O_CLOEXEC);
        if (descriptor < 0)
            throw UpdaterError ("Unable to create file " + target.string());
        path = pattern;
        // A throwing constructor runs no destructor, so a failed fdopen closes the descriptor and
        // removes the new file here.
        file = ::fdopen (descriptor, "wb");
        if (file == nullptr)
        {
            ::close (descriptor);
            std::filesystem::remove (path);
            throw UpdaterError ("Unable to create file " + target.string());
        }
    }

    // Runs on every exit, including exceptions and cancels thrown out of the stream, so an
    // unfinished download removes its temporary file.
    ~PartialDownload()
    {
        if (file != nullptr)
            std::fclose (file);
        if (! committed)
        {
            std::error_code ignored; // nothing more can be done about a file that will not go
            std::filesystem::remove (path, ignored);
        }
    }

    PartialDownload (const PartialDownload&) = delete;
    PartialDownload& operator= (const PartialDownload&) = delete;

    void write (std::string_view chunk)
    {
        // Flushing after every chunk makes a full disk fail at that chunk rather than only at
        // commit.
        if (std::fwrite (chunk.data(), 1, chunk.size(), file) != chunk.size() || std::fflush (file) != 0)
            throw UpdaterError ("Unable to write data to file");
    }

    /** Closes the file and puts it in place of the installer path. */
    void commit()
    {
        // exchange clears file first, so the destructor never closes it a second time even when
        // fclose fails. The rename runs only after a clean close, so late buffered-write errors
        // stop the commit.
        const bool closed = std::fclose (std::exchange (file, nullptr)) == 0;
        std::error_code error;
        if (closed)
            std::filesystem::rename (path, target, error);
        if (! closed || error)
            throw UpdaterError ("Unable to write data to file");
        // Set only after the rename succeeds, so a failed commit still deletes the temporary file.
        committed = true;
    }

private:
    std::filesystem::path target, path;
    std::FILE* file = nullptr;
    bool committed = false;
};

void downloadSteps (Updater& updater, const std::string& version, const std::string& url, std::stop_token cancel,
                    const InstallStep& install)
{
    // The name is derived before anything touches disk, so a URL without a usable file name fails
    // before any folder is created.
    const auto path = installerPathFor (updater.data_path, url);

    std::error_code error;
    std::filesystem::create_directories (updater.data_path, error);
    if (error)
        throw UpdaterError ("Unable to create data path");

    PartialDownload file (path);

    std::uint64_t downloaded = 0;
    bool headChecked = false;
    // The stream passes the head with every chunk, but it is checked only the first time. A status
    // outside 200 to 299 aborts, and so does a missing Content-Length, which the Downloading state
    // needs as its total.
    auto checkHead = [&] (const revura::client::ResponseHead& head)
    {
        if (headChecked)
            return;
        headChecked = true;
        if (head.status < 200 || head.status > 299)
            throw UpdaterError ("Failed to download file");
        if (! head.contentLength)
            throw UpdaterError ("Failed to get content length");
    };

    revura::client::ResponseHead head;
    try
    {
        head = revura::client::streamRequest ({ url, {}, {}, "GET", updater.api_client.transport() }, [&] (std::string_view chunk, const revura::client::ResponseHead& h)
        {
            checkHead (h);
            downloaded += chunk.size();
            file.write (chunk);
            // For example, after three 16384-byte chunks of a 1048576-byte file, Downloading
            // reports 49152 of 1048576.
            updater.set_state (states::Downloading { version, url, downloaded, *h.contentLength, path });
        }, cancel);
    }
    catch (const revura::client::BodyStreamError&)
    {
        // A broken body stream becomes an UpdaterError; the PartialDownload destructor then
        // removes the partial file.
        throw UpdaterError ("Error reading bytes from response stream");
    }
    checkHead (head); // an empty body never reached the receiver
    file.commit();

    // The installer path passed on is the committed file; cancel is still honoured by the install
    // step.
    install (updater, path, version, cancel);
}

} // namespace

std::filesystem::path installerPathFor (const std::filesystem::path& folder, const std::string& url)
{
    const auto schemeEnd = url.find ("://");
    const auto pathStart = schemeEnd == std::string::npos ? std::string::npos : url.find ('/', schemeEnd + 3);
    if (pathStart == std::string::npos)
        throw UpdaterError ("Unable to extract filename from URL");

    // find_first_of gives npos when there is no query or fragment; min turns that into the
    // string's end.
    const auto pathEnd = std::min (url.find_first_of ("?#", pathStart), url.size());
    const auto path = std::string_view (url).substr (pathStart, pathEnd - pathStart);
    // The path begins with '/', so rfind always finds a slash. A URL ending in '/' yields an empty
    // segment, which the check below refuses.
    const auto segment = path.substr (path.rfind ('/') + 1);

    // The catalogue's address must not choose a file outside the installer folder.
    if (segment.empty() || segment == "." || segment == "..")
        throw UpdaterError ("Unable to extract filename from URL");
    return folder / std::string (segment);
}

void download_and_install_task (Updater& updater, const std::string& version, const std::string& url,
                                std::stop_token cancel, const InstallStep& install)
{
    try
    {
        downloadSteps (updater, version, url, std::move (cancel), install);
    }
    catch (const revura::client::RequestCancelled&)
    {
        // A cancel passes on without logging; only other failures reach the error log below.
        throw;
    }
    catch (const std::exception& error)
    {
        logTo (runnerLogTarget, Level::Error, std::string ("Error checking for updates: ") + error.what());
        throw;
    }
}

} // namespace dedivu_updater
