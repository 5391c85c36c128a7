#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace revura::fuzz
{

/** A fuzz input written to a file of its own, for decoders that read from a path. The folder is
    per process and removed with the object; every input overwrites the same file.

    Threads: the fuzzer's one thread.
*/
class FuzzInputFile
{
public:
    explicit FuzzInputFile (const std::string& fileName)
        : folder (std::filesystem::temp_directory_path() / ("revura-fuzz-" + std::to_string (::getpid()))),
          file (folder / fileName)
    {
        std::filesystem::create_directories (folder);
    }

    ~FuzzInputFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    FuzzInputFile (const FuzzInputFile&) = delete;
    FuzzInputFile& operator= (const FuzzInputFile&) = delete;

    const std::filesystem::path& write (const std::uint8_t* data, std::size_t size)
    {
        std::ofstream out (file, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (data), static_cast<std::streamsize> (size));
        return file;
    }

    const std::filesystem::path& directory() const noexcept { return folder; }

private:
    std::filesystem::path folder;
    std::filesystem::path file;
};

} // namespace revura::fuzz
