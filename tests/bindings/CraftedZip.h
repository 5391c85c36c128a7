#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace revura::test
{

/** One entry of a crafted ZIP archive: whatever a hostile archiver might write. */
struct CraftedZipEntry
{
    std::string name;
    std::string content;
    bool deflate = true;
    std::uint32_t unixMode = 0100644;       ///< kind and permissions, in the upper half of the attributes
    std::optional<std::uint32_t> claimedSize; ///< the size the directory claims, when it lies
    std::uint16_t flags = 0x0800;           ///< names are UTF-8
};

/** The bytes of a ZIP archive of these entries, built byte by byte so that tests can write the
    names, kinds and sizes no well-behaved archiver writes.
*/
inline std::string craftZip (const std::vector<CraftedZipEntry>& entries)
{
    std::string archive, directory;
    const auto put16 = [] (std::string& out, std::uint32_t value) {
        out += static_cast<char> (value & 0xff);
        out += static_cast<char> ((value >> 8) & 0xff);
    };
    const auto put32 = [&] (std::string& out, std::uint32_t value) {
        put16 (out, value & 0xffff);
        put16 (out, value >> 16);
    };

    for (const auto& entry : entries)
    {
        std::string data = entry.content;
        if (entry.deflate)
        {
            z_stream stream {};
            deflateInit2 (&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            data.resize (deflateBound (&stream, static_cast<uLong> (entry.content.size())));
            stream.next_in = reinterpret_cast<Bytef*> (const_cast<char*> (entry.content.data()));
            stream.avail_in = static_cast<uInt> (entry.content.size());
            stream.next_out = reinterpret_cast<Bytef*> (data.data());
            stream.avail_out = static_cast<uInt> (data.size());
            deflate (&stream, Z_FINISH);
            data.resize (stream.total_out);
            deflateEnd (&stream);
        }
        const auto crc = static_cast<std::uint32_t> (crc32 (0, reinterpret_cast<const Bytef*> (entry.content.data()), static_cast<uInt> (entry.content.size())));
        const auto size = entry.claimedSize.value_or (static_cast<std::uint32_t> (entry.content.size()));
        const auto offset = static_cast<std::uint32_t> (archive.size());
        const std::uint16_t method = entry.deflate ? 8 : 0;

        put32 (archive, 0x04034b50);
        put16 (archive, 20);
        put16 (archive, entry.flags);
        put16 (archive, method);
        put32 (archive, 0); // time and date
        put32 (archive, crc);
        put32 (archive, static_cast<std::uint32_t> (data.size()));
        put32 (archive, size);
        put16 (archive, static_cast<std::uint32_t> (entry.name.size()));
        put16 (archive, 0);
        archive += entry.name;
        archive += data;

        put32 (directory, 0x02014b50);
        put16 (directory, (3 << 8) | 20); // made on Unix
        put16 (directory, 20);
        put16 (directory, entry.flags);
        put16 (directory, method);
        put32 (directory, 0);
        put32 (directory, crc);
        put32 (directory, static_cast<std::uint32_t> (data.size()));
        put32 (directory, size);
        put16 (directory, static_cast<std::uint32_t> (entry.name.size()));
        put16 (directory, 0); // extra
        put16 (directory, 0); // comment
        put16 (directory, 0); // disk
        put16 (directory, 0); // internal attributes
        put32 (directory, entry.unixMode << 16);
        put32 (directory, offset);
        directory += entry.name;
    }

    const auto directoryOffset = static_cast<std::uint32_t> (archive.size());
    archive += directory;
    put32 (archive, 0x06054b50);
    put16 (archive, 0);
    put16 (archive, 0);
    put16 (archive, static_cast<std::uint32_t> (entries.size()));
    put16 (archive, static_cast<std::uint32_t> (entries.size()));
    put32 (archive, static_cast<std::uint32_t> (directory.size()));
    put32 (archive, directoryOffset);
    put16 (archive, 0);
    return archive;
}

} // namespace revura::test
