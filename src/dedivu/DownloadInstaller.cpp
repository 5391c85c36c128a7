#include "src/dedivu/DownloadInstaller.h"

#include "client/HttpRequest.h"
#include "src/dedivu/UpdaterError.h"
#include "src/dedivu/UpdaterLog.h"

#include <cstdio>
#include <memory>

namespace dedivu_updater
{
namespace
{

struct FileCloser
{
    void operator() (std::FILE* file) const noexcept { std::fclose (file); }
};

void downloadSteps (Updater& updater, const std::string& version, const std::string& url, std::stop_token cancel,
                    const InstallStep& install)
{
    const auto path = installerPathFor (updater.data_path, url);

    std::error_code error;
    std::filesystem::create_directories (updater.data_path, error);
    if (error)
        throw UpdaterError ("Unable to create data path");

    std::unique_ptr<std::FILE, FileCloser> file (std::fopen (path.c_str(), "wb"));
    if (file == nullptr)
        throw UpdaterError ("Unable to create file " + path.string());

    std::uint64_t downloaded = 0;
    bool headChecked = false;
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
            if (std::fwrite (chunk.data(), 1, chunk.size(), file.get()) != chunk.size() || std::fflush (file.get()) != 0)
                throw UpdaterError ("Unable to write data to file");
            updater.set_state (states::Downloading { version, url, downloaded, *h.contentLength, path });
        }, cancel);
    }
    catch (const revura::client::BodyStreamError&)
    {
        throw UpdaterError ("Error reading bytes from response stream");
    }
    checkHead (head); // an empty body never reached the receiver
    file.reset();

    install (updater, path, version, cancel);
}

} // namespace

std::filesystem::path installerPathFor (const std::filesystem::path& folder, const std::string& url)
{
    const auto schemeEnd = url.find ("://");
    const auto pathStart = schemeEnd == std::string::npos ? std::string::npos : url.find ('/', schemeEnd + 3);
    if (pathStart == std::string::npos)
        throw UpdaterError ("Unable to extract filename from URL");

    const auto pathEnd = std::min (url.find_first_of ("?#", pathStart), url.size());
    const auto path = std::string_view (url).substr (pathStart, pathEnd - pathStart);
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
        throw;
    }
    catch (const std::exception& error)
    {
        logTo (runnerLogTarget, Level::Error, std::string ("Error checking for updates: ") + error.what());
        throw;
    }
}

} // namespace dedivu_updater
