#pragma once

#include "FuzzFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace revura::fuzz
{

/** A fuzz input written to a file of its own, for decoders that read from a path. The file lies
    in the process's FuzzFolder, removed with the object; every input overwrites the same file.

    Threads: the fuzzer's one thread.
*/
class FuzzInputFile
{
public:
    explicit FuzzInputFile (const std::string& fileName) : file (folder.path() / fileName) {}

    const std::filesystem::path& write (const std::uint8_t* data, std::size_t size)
    {
        std::ofstream out (file, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (data), static_cast<std::streamsize> (size));
        return file;
    }

    const std::filesystem::path& directory() const noexcept { return folder.path(); }

private:
    FuzzFolder folder;
    std::filesystem::path file;
};

} // namespace revura::fuzz
