#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace revura::services
{

/** The whole content of a file as bytes; on failure empty, with error set to the system's cause. */
std::string readWholeFile (const std::filesystem::path& path, std::error_code& error);

} // namespace revura::services
