#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace dedivu_updater
{

/** The updater's progress, as the page sees it. The url fields hold a normalised absolute URL's
    full text; path fields the installer file being written or run. */
namespace states
{
    struct Idle { bool operator== (const Idle&) const = default; };
    struct UpToDate { bool operator== (const UpToDate&) const = default; };
    struct Checking
    {
        bool manual = false;
        bool operator== (const Checking&) const = default;
    };
    struct ReadyToDownload
    {
        std::string version;
        std::string url;
        bool operator== (const ReadyToDownload&) const = default;
    };
    struct Downloading
    {
        std::string version;
        std::string url;
        std::uint64_t downloaded_bytes = 0;
        std::uint64_t total_bytes = 0;
        std::filesystem::path path;
        bool operator== (const Downloading&) const = default;
    };
    struct ReadyToInstall
    {
        std::string version;
        std::filesystem::path path;
        bool operator== (const ReadyToInstall&) const = default;
    };
    struct Installing
    {
        std::string version;
        std::filesystem::path path;
        bool operator== (const Installing&) const = default;
    };
    struct ReadyToRelaunch
    {
        std::string version;
        bool operator== (const ReadyToRelaunch&) const = default;
    };
} // namespace states

using UpdaterState = std::variant<states::Idle, states::UpToDate, states::Checking, states::ReadyToDownload,
                                  states::Downloading, states::ReadyToInstall, states::Installing,
                                  states::ReadyToRelaunch>;

/** The compact JSON object the page receives: "state" first, then the variant's fields in order.
    Throws UpdaterError "unable to serialize state" when a path has no UTF-8 form. */
std::string toJson (const UpdaterState& state);

/** The form used in log lines, e.g. `Checking { manual: true }` or `Idle`. */
std::string debugText (const UpdaterState& state);

} // namespace dedivu_updater
