#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace revura::fuzz
{

/** A folder of the fuzz process in the system's temporary folder, for targets that read from or
    resolve into real files. One per process ("revura-fuzz-PID"); removed with everything in it
    when the object goes.

    Threads: the fuzzer's one thread.
*/
class FuzzFolder
{
public:
    FuzzFolder() : folder (std::filesystem::temp_directory_path() / ("revura-fuzz-" + std::to_string (::getpid())))
    {
        std::filesystem::create_directories (folder);
    }

    ~FuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    FuzzFolder (const FuzzFolder&) = delete;
    FuzzFolder& operator= (const FuzzFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }

private:
    std::filesystem::path folder;
};

} // namespace revura::fuzz
