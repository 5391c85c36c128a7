/*
 * Parses a ZIP archive's end record and central directory into a list of entries, checking each
 * field against the archive's bounds. It later unpacks single entries by reading their local
 * header and then copying or inflating their data. open must succeed before unpack, because unpack
 * relies on the entries it produced and on centralDirectoryOffset as the upper bound for any entry
 * data. Both read through readAt on the one shared ifstream, which repositions it for every read,
 * so calls on one reader must not overlap.
 */
#include "ZipArchiveReader.h"

#include "services/native/Utf8.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

namespace revura::bindings
{
namespace
{
constexpr std::uint32_t endOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t directoryEntrySignature = 0x02014b50;
constexpr std::uint32_t localHeaderSignature = 0x04034b50;
// These are the fixed sizes of the end record, a central directory entry and a local header,
// before their variable-length names, extras and comments.
constexpr std::size_t endOfDirectorySize = 22;
constexpr std::size_t directoryEntrySize = 46;
constexpr std::size_t localHeaderSize = 30;
constexpr std::size_t maxNameLength = 4096;
constexpr std::size_t chunkSize = 65536;

using Reader = Result<std::shared_ptr<ZipArchiveReader>>;

// Fields are little-endian, so bytes 0x34 0x12 read as 0x1234.
std::uint16_t readU16 (const unsigned char* bytes)
{
    return static_cast<std::uint16_t> (bytes[0] | (bytes[1] << 8));
}

std::uint32_t readU32 (const unsigned char* bytes)
{
    return static_cast<std::uint32_t> (bytes[0]) | (static_cast<std::uint32_t> (bytes[1]) << 8)
         | (static_cast<std::uint32_t> (bytes[2]) << 16) | (static_cast<std::uint32_t> (bytes[3]) << 24);
}

bool readAt (std::ifstream& input, std::uint64_t offset, void* buffer, std::size_t size)
{
    // Clears the end-of-file or failure flag left by an earlier short read; without this, the seek
    // and the read would fail at once.
    input.clear();
    input.seekg (static_cast<std::streamoff> (offset));
    input.read (static_cast<char*> (buffer), static_cast<std::streamsize> (size));
    return input && static_cast<std::size_t> (input.gcount()) == size;
}

/** True for entries that are plain files or folders. The kind sits in the upper half of the
    external attributes as a Unix mode (when the archiver set one at all).
*/
bool isPlainFileOrFolder (std::uint32_t externalAttributes)
{
    const auto kind = (externalAttributes >> 16) & 0170000u;
    return kind == 0 || kind == 0100000u || kind == 0040000u;
}

/** Where the end-of-directory record starts in the tail of the archive: the last signature whose
    comment reaches exactly to the end of the file.
*/
std::optional<std::size_t> findEndOfDirectory (const std::vector<unsigned char>& tail)
{
    // Scans backwards from the last place a whole record fits. For a tail of 100 bytes the first
    // position tried is 78, where a record with an empty comment ends exactly at 100. The caller
    // ensures the tail holds at least 22 bytes.
    for (auto at = tail.size() - endOfDirectorySize + 1; at-- > 0;)
        if (readU32 (tail.data() + at) == endOfDirectorySignature && at + endOfDirectorySize + readU16 (tail.data() + at + 20) == tail.size())
            return at;
    return std::nullopt;
}

/** Owns an inflater; inflateEnd on every way out. */
class Inflater
{
public:
    // Negative window bits select raw deflate, the form ZIP entries store, with no zlib header or
    // trailer.
    Inflater() { ready = inflateInit2 (&stream, -MAX_WBITS) == Z_OK; }
    ~Inflater() { if (ready) inflateEnd (&stream); }
    Inflater (const Inflater&) = delete;
    Inflater& operator= (const Inflater&) = delete;

    z_stream stream {};
    bool ready = false;
};
} // namespace

Reader ZipArchiveReader::open (const std::filesystem::path& archive, std::size_t maxEntries)
{
    // Plain new is used because the constructor is private and std::make_shared could not reach
    // it.
    std::shared_ptr<ZipArchiveReader> reader (new ZipArchiveReader());
    std::error_code error;
    const auto archiveSize = std::filesystem::file_size (archive, error);
    reader->input.open (archive, std::ios::binary);
    if (error || ! reader->input.is_open())
        return Reader::failure ("cannot read archive");
    if (archiveSize < endOfDirectorySize)
        return Reader::failure ("not a ZIP archive");

    // The comment length is 16 bits, so the end record lies within the last 22 + 65535 bytes.
    std::vector<unsigned char> tail (static_cast<std::size_t> (std::min<std::uint64_t> (archiveSize, endOfDirectorySize + 0xFFFF)));
    const auto tailOffset = archiveSize - tail.size();
    if (! readAt (reader->input, tailOffset, tail.data(), tail.size()))
        return Reader::failure ("cannot read archive");
    const auto end = findEndOfDirectory (tail);
    if (! end)
        return Reader::failure ("not a ZIP archive");

    const auto* record = tail.data() + *end;
    const auto entryCount = readU16 (record + 10);
    const std::uint64_t directorySize = readU32 (record + 12);
    const std::uint64_t directoryOffset = readU32 (record + 16);
    // The fields at 4 and 6 are disk numbers and the one at 8 is the entry count on this disk; any
    // value unlike a single-disk archive's is refused.
    if (readU16 (record + 4) != 0 || readU16 (record + 6) != 0 || readU16 (record + 8) != entryCount)
        return Reader::failure ("archives in several parts are not supported");
    // All-ones values are the markers meaning the real figure lies in ZIP64 records.
    if (entryCount == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        return Reader::failure ("ZIP64 archives are not supported");
    if (entryCount > maxEntries)
        return Reader::failure ("archive holds too many entries");
    const auto directoryEnd = directoryOffset + directorySize;
    // The directory must end no later than where the end record starts, measured in absolute file
    // offsets.
    if (directoryEnd > tailOffset + *end)
        return Reader::failure ("central directory out of range");
    reader->centralDirectoryOffset = directoryOffset;

    auto at = directoryOffset;
    for (std::size_t index = 0; index < entryCount; ++index)
    {
        std::array<unsigned char, directoryEntrySize> header {};
        if (at + directoryEntrySize > directoryEnd || ! readAt (reader->input, at, header.data(), header.size())
            || readU32 (header.data()) != directoryEntrySignature)
            return Reader::failure ("central directory is corrupt");

        const auto flags = readU16 (header.data() + 8);
        const auto nameLength = readU16 (header.data() + 28);
        // The next entry follows this one's name, extra field and comment, each of whose lengths
        // is a 16-bit field.
        const auto next = at + directoryEntrySize + nameLength + readU16 (header.data() + 30) + readU16 (header.data() + 32);
        if (next > directoryEnd)
            return Reader::failure ("central directory is corrupt");
        if (nameLength == 0 || nameLength > maxNameLength)
            return Reader::failure ("entry name is empty or too long");

        ZipArchiveEntry entry;
        entry.name.resize (nameLength);
        if (! readAt (reader->input, at + directoryEntrySize, entry.name.data(), nameLength))
            return Reader::failure ("central directory is corrupt");
        // A NUL inside the name would cut it short for anything that reads it as a C string.
        if (! services::utf8::isValid (entry.name) || entry.name.find ('\0') != std::string::npos)
            return Reader::failure ("entry name is not UTF-8");

        entry.method = readU16 (header.data() + 10);
        entry.crc = readU32 (header.data() + 16);
        entry.compressedSize = readU32 (header.data() + 20);
        entry.size = readU32 (header.data() + 24);
        entry.localHeaderOffset = readU32 (header.data() + 42);
        // Both separators count, so "sounds/" and "sounds\" are both folders.
        entry.isFolder = entry.name.back() == '/' || entry.name.back() == '\\';

        if ((flags & 0x41) != 0)
            return Reader::failure ("encrypted entries are not supported");
        if (entry.method != 0 && entry.method != 8)
            return Reader::failure ("entry compression method is not supported");
        if (entry.compressedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF)
            return Reader::failure ("ZIP64 archives are not supported");
        if (! isPlainFileOrFolder (readU32 (header.data() + 38)))
            return Reader::failure ("entry is a link or a device");
        // Only the local header's fixed part is checked here; its variable lengths are read and
        // checked in unpack.
        if (entry.localHeaderOffset + localHeaderSize > directoryOffset)
            return Reader::failure ("entry data out of range");

        reader->entries.push_back (std::move (entry));
        at = next;
    }
    return Reader::success (std::move (reader));
}

std::string ZipArchiveReader::unpack (const ZipArchiveEntry& entry, std::ostream& output)
{
    std::array<unsigned char, localHeaderSize> header {};
    if (! readAt (input, entry.localHeaderOffset, header.data(), header.size()) || readU32 (header.data()) != localHeaderSignature)
        return "entry header is corrupt";
    // The local header's own name and extra lengths locate the data, since they can differ from
    // the central directory's.
    const auto dataOffset = entry.localHeaderOffset + localHeaderSize + readU16 (header.data() + 26) + readU16 (header.data() + 28);
    if (dataOffset + entry.compressedSize > centralDirectoryOffset)
        return "entry data out of range";
    // Stored data is copied unchanged, so both sizes must agree; this is why emit cannot fail in
    // the stored branch below.
    if (entry.method == 0 && entry.compressedSize != entry.size)
        return "entry is larger than it claims";

    input.clear();
    input.seekg (static_cast<std::streamoff> (dataOffset));
    std::vector<unsigned char> compressed (chunkSize), unpacked (chunkSize);
    auto remaining = entry.compressedSize;
    std::uint64_t written = 0;
    auto crc = crc32 (0, nullptr, 0);

    /** Reads the next piece of the entry's data; 0 at its end or on a read error. */
    const auto readPiece = [&]() -> std::size_t {
        const auto piece = static_cast<std::size_t> (std::min<std::uint64_t> (remaining, chunkSize));
        if (piece == 0 || ! input.read (reinterpret_cast<char*> (compressed.data()), static_cast<std::streamsize> (piece)))
            return 0;
        remaining -= piece;
        return piece;
    };
    const auto emit = [&] (const unsigned char* bytes, std::size_t count) -> bool {
        // Refuses any chunk that would pass the claimed size, e.g. 70000 bytes against a claim of
        // 65536.
        if (written + count > entry.size)
            return false;
        output.write (reinterpret_cast<const char*> (bytes), static_cast<std::streamsize> (count));
        crc = crc32 (crc, bytes, static_cast<uInt> (count));
        written += count;
        return true;
    };

    if (entry.method == 0)
    {
        while (remaining > 0)
        {
            const auto piece = readPiece();
            if (piece == 0)
                return "entry data ends early";
            emit (compressed.data(), piece);
        }
    }
    else
    {
        Inflater inflater;
        if (! inflater.ready)
            return "cannot unpack entry";
        auto& stream = inflater.stream;
        // Each round refills the input only when the previous piece is used up, then drains up to
        // one output chunk.
        for (auto status = Z_OK; status != Z_STREAM_END;)
        {
            if (stream.avail_in == 0)
            {
                const auto piece = readPiece();
                if (piece == 0)
                    return "entry data ends early";
                stream.next_in = compressed.data();
                stream.avail_in = static_cast<uInt> (piece);
            }
            stream.next_out = unpacked.data();
            stream.avail_out = static_cast<uInt> (unpacked.size());
            status = inflate (&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR with all input consumed only means more data is needed, which the next
            // round reads; a stream without an end marker then fails as ending early.
            if (status != Z_OK && status != Z_STREAM_END && ! (status == Z_BUF_ERROR && stream.avail_in == 0))
                return "entry data is corrupt";
            // A bomb is stopped here, at the size its entry claims, not when the disk is full.
            if (! emit (unpacked.data(), unpacked.size() - stream.avail_out))
                return "entry is larger than it claims";
        }
    }

    // Deflate can end before the claimed size is reached. That case and a checksum mismatch both
    // fail after the bytes have already been written.
    if (written != entry.size)
        return "entry is smaller than it claims";
    if (crc != entry.crc)
        return "entry checksum does not match";
    if (! output.flush())
        return "cannot write entry";
    return {};
}

} // namespace revura::bindings
