#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace revura::gear
{

/** One way to recognise an installed copy of a catalogue plug-in on one platform. */
struct PlatformInstallDetails
{
    std::optional<std::string> filename;          // file or bundle name of the installed plug-in
    std::optional<std::string> registry_key;      // registry value path naming the install folder
    std::optional<std::string> bundle_identifier; // read on other platforms only
    std::optional<std::string> min_version;       // lowest installed version that counts, compared leniently

    bool operator== (const PlatformInstallDetails&) const = default;
};

struct PluginManufacturer
{
    std::string name;

    bool operator== (const PluginManufacturer&) const = default;
};

/** A catalogue plug-in as this system uses it. */
struct Plugin
{
    std::uint32_t id = 0;
    std::string display_name; // empty when the catalogue gave none
    PluginManufacturer manufacturer;
    bool is_revura = false;   // published by the maker itself
    std::unordered_map<std::string, std::string> latest_versions; // platform -> version text
    std::unordered_map<std::string, std::vector<PlatformInstallDetails>> install_details; // platform -> ways to recognise a copy

    bool operator== (const Plugin&) const = default;
};

/** This build's platform in the catalogue: the name sent with every request and looked up in
    both maps of a Plugin, so a Linux build never offers or verifies a Windows installer. */
#if defined(__linux__)
inline constexpr std::string_view currentPlatformName = "linux";
#elif defined(__APPLE__)
inline constexpr std::string_view currentPlatformName = "darwin";
#else
inline constexpr std::string_view currentPlatformName = "windows";
#endif

/** This build's processor architecture, as the User-Agent names it. */
#if defined(__aarch64__)
inline constexpr std::string_view currentArchitectureName = "aarch64";
#else
inline constexpr std::string_view currentArchitectureName = "x86_64";
#endif

} // namespace revura::gear
