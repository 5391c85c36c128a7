#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace revura::files
{

/** The whole content of a file as bytes; on failure empty, with error set to the system's cause
    (std::errc::no_such_file_or_directory for a missing file).
*/
std::string readWholeFile (const std::filesystem::path& path, std::error_code& error);

} // namespace revura::files
