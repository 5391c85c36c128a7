/*
 * Renders an UpdaterState in two forms: a compact JSON object for the page, where a strict UTF-8
 * failure becomes an UpdaterError, and a one-line debug text for logs that replaces bad UTF-8
 * instead of throwing. Both visit the variant with one lambda per alternative, so a new
 * alternative does not compile until each visitor has a case for it.
 */
#include "src/dedivu/UpdaterState.h"

#include "src/dedivu/UpdaterError.h"

#include <nlohmann/json.hpp>

namespace dedivu_updater
{
namespace
{

using Json = nlohmann::ordered_json;

// Combines the lambdas into one visitor whose call operators overload by alternative.
template <typename... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};

std::string pathText (const std::filesystem::path& path)
{
    return path.string();
}

// ordered_json keeps insertion order, which is what puts "state" first in the output.
Json jsonObject (const UpdaterState& state)
{
    return std::visit (Overloaded {
        [] (const states::Idle&) { return Json { { "state", "idle" } }; },
        [] (const states::UpToDate&) { return Json { { "state", "up_to_date" } }; },
        [] (const states::Checking& s) { return Json { { "state", "checking" }, { "manual", s.manual } }; },
        [] (const states::ReadyToDownload& s) { return Json { { "state", "ready_to_download" }, { "version", s.version }, { "url", s.url } }; },
        [] (const states::Downloading& s)
        {
            return Json { { "state", "downloading" }, { "version", s.version }, { "url", s.url },
                          { "downloaded_bytes", s.downloaded_bytes }, { "total_bytes", s.total_bytes },
                          { "path", pathText (s.path) } };
        },
        [] (const states::ReadyToInstall& s) { return Json { { "state", "ready_to_install" }, { "version", s.version }, { "path", pathText (s.path) } }; },
        [] (const states::Installing& s) { return Json { { "state", "installing" }, { "version", s.version }, { "path", pathText (s.path) } }; },
        [] (const states::ReadyToRelaunch& s) { return Json { { "state", "ready_to_relaunch" }, { "version", s.version } }; },
    }, state);
}

// With the replace handler, bytes that are not valid UTF-8 become the replacement character
// instead of raising type_error, so this quoting does not throw on odd versions, urls or paths.
std::string quoted (const std::string& text)
{
    // The debugging form escapes like JSON, which keeps a log line on one line.
    return Json (text).dump (-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string toJson (const UpdaterState& state)
{
    try
    {
        // dump uses the strict handler, which throws type_error on a string that is not valid
        // UTF-8; the catch turns that into the nested error that callers log.
        return jsonObject (state).dump();
    }
    catch (const Json::type_error&)
    {
        throw UpdaterError ("unable to serialize state",
                            std::make_exception_ptr (UpdaterError ("path contains invalid UTF-8 characters")));
    }
}

std::string debugText (const UpdaterState& state)
{
    // For example, Downloading of version 1.2.0 at 512 of 1024 bytes prints its version, url and
    // path in JSON quotes and its byte counts as plain numbers.
    return std::visit (Overloaded {
        [] (const states::Idle&) -> std::string { return "Idle"; },
        [] (const states::UpToDate&) -> std::string { return "UpToDate"; },
        [] (const states::Checking& s) -> std::string { return std::string ("Checking { manual: ") + (s.manual ? "true" : "false") + " }"; },
        [] (const states::ReadyToDownload& s) -> std::string
        { return "ReadyToDownload { version: " + quoted (s.version) + ", url: " + quoted (s.url) + " }"; },
        [] (const states::Downloading& s) -> std::string
        {
            return "Downloading { version: " + quoted (s.version) + ", url: " + quoted (s.url)
                 + ", downloaded_bytes: " + std::to_string (s.downloaded_bytes) + ", total_bytes: "
                 + std::to_string (s.total_bytes) + ", path: " + quoted (pathText (s.path)) + " }";
        },
        [] (const states::ReadyToInstall& s) -> std::string
        { return "ReadyToInstall { version: " + quoted (s.version) + ", path: " + quoted (pathText (s.path)) + " }"; },
        [] (const states::Installing& s) -> std::string
        { return "Installing { version: " + quoted (s.version) + ", path: " + quoted (pathText (s.path)) + " }"; },
        [] (const states::ReadyToRelaunch& s) -> std::string { return "ReadyToRelaunch { version: " + quoted (s.version) + " }"; },
    }, state);
}

} // namespace dedivu_updater
