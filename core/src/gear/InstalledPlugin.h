#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace revura::gear
{

/** One plug-in file found on the machine. */
struct InstalledPlugin
{
    std::string name;            // the file's "ProductName"; empty when it has none
    std::string version;         // the file's "ProductVersion" as stored; empty when it has none
    std::filesystem::path path;  // as the walk or the registry lookup produced it, not normalised
    std::optional<std::filesystem::file_time_type> modified_time; // last write; none when unreadable

    bool operator== (const InstalledPlugin&) const = default;
};

/** InstalledPlugin { name: "...", version: "...", path: "...", modified_time: Some(ns) | None } */
std::ostream& operator<< (std::ostream& stream, const InstalledPlugin& plugin);

} // namespace revura::gear
