#pragma once

#include <cstdint>
#include <string>

namespace dedivu_updater
{

/** Which catalogue endpoint the updater talks to. */
enum class UpdaterEnvironment : std::uint8_t
{
    Production = 0,
    PreProduction = 1,
    Local = 2
};

/** The updater's construction record, made by the main plug-in's entry point. */
struct UpdaterConfig
{
    std::string version;
    UpdaterEnvironment environment = UpdaterEnvironment::Production;
    std::string product_name;
    std::string data_path;
};

} // namespace dedivu_updater
