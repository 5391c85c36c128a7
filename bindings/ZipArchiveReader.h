#pragma once

#include "bindings/tokens/Result.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace revura::bindings
{

/** One entry of a ZIP archive as its central directory describes it. */
struct ZipArchiveEntry
{
    std::string name;          ///< as stored: valid UTF-8 without NUL, either separator
    bool isFolder = false;     ///< the name ends with a separator
    std::uint16_t method = 0;  ///< 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;    ///< what the entry claims to unpack to
    std::uint64_t localHeaderOffset = 0;
};

/** Reads ZIP archives that come from outside without trusting them.

    Opening reads and checks the whole central directory before any entry is unpacked: every
    name must be UTF-8 without NUL and at most 4096 bytes long (nothing else ever sees a name that is not), every entry a
    plain file or folder (symbolic links, devices and the like are refused), unencrypted, stored
    or deflated, with its data inside the archive. ZIP64 archives are refused. Unpacking an entry
    checks that it yields exactly the size it claims (it stops as soon as it yields more) and the
    checksum it claims, so a caller that limits the claimed sizes limits what is written.

    @code
    auto zip = ZipArchiveReader::open (path);
    for (const auto& entry : zip.getValue()->getEntries())
        if (auto failed = zip.getValue()->unpack (entry, output); ! failed.empty()) ...
    @endcode

    Threads: one thread at a time per reader.
*/
class ZipArchiveReader
{
public:
    /** The archive's reader, or why it is refused; an archive of more than `maxEntries` entries
        is refused before its directory is read.
    */
    static Result<std::shared_ptr<ZipArchiveReader>> open (const std::filesystem::path& archive, std::size_t maxEntries);

    const std::vector<ZipArchiveEntry>& getEntries() const noexcept { return entries; }

    /** Writes the entry's bytes to `output`; "" on success, otherwise why it failed. Output
        already written stays written.
    */
    std::string unpack (const ZipArchiveEntry& entry, std::ostream& output);

private:
    ZipArchiveReader() = default;

    std::ifstream input;
    std::vector<ZipArchiveEntry> entries;
    std::uint64_t centralDirectoryOffset = 0;
};

} // namespace revura::bindings
