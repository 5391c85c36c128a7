#include "revura/peversion/PeImageReader.h"

#include "revura/winerror/WindowsError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace revura::peversion
{
namespace
{
using winerror::Code;

[[noreturn]] void failWith (Code code) { throw winerror::systemError (code); }

/** An open image file that hands out byte ranges only when they lie wholly inside it. */
class ImageFile
{
public:
    explicit ImageFile (const std::filesystem::path& path)
        : descriptor (::open (path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (descriptor < 0)
            failWith (winerror::fromErrno (errno));
        struct stat status {};
        if (::fstat (descriptor, &status) != 0)
        {
            const auto error = errno;
            ::close (descriptor);
            failWith (winerror::fromErrno (error));
        }
        if (! S_ISREG (status.st_mode))
        {
            ::close (descriptor);
            failWith (S_ISDIR (status.st_mode) ? Code::accessDenied : Code::badExeFormat);
        }
        size = static_cast<std::uint64_t> (status.st_size);
    }

    ~ImageFile() { ::close (descriptor); }
    ImageFile (const ImageFile&) = delete;
    ImageFile& operator= (const ImageFile&) = delete;

    /** `length` bytes at `offset`, or `code` when they do not lie inside the file. */
    std::vector<std::uint8_t> read (std::uint64_t offset, std::uint64_t length, Code code) const
    {
        if (offset > size || length > size - offset)
            failWith (code);
        std::vector<std::uint8_t> bytes (static_cast<std::size_t> (length));
        std::size_t done = 0;
        while (done < bytes.size())
        {
            const auto got = ::pread (descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t> (offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                failWith (Code::invalidData); // the file shrank or cannot be read
            done += static_cast<std::size_t> (got);
        }
        return bytes;
    }

private:
    int descriptor;
    std::uint64_t size = 0;
};

/** Little-endian fields of a byte range; reading outside it is a malformed image. */
struct Bytes
{
    const std::vector<std::uint8_t>& data;

    void require (std::uint64_t offset, std::uint64_t length) const
    {
        if (offset > data.size() || length > data.size() - offset)
            failWith (Code::invalidData);
    }
    std::uint16_t u16 (std::uint64_t offset) const
    {
        require (offset, 2);
        return static_cast<std::uint16_t> (data[offset] | (data[offset + 1] << 8));
    }
    std::uint32_t u32 (std::uint64_t offset) const
    {
        require (offset, 4);
        return static_cast<std::uint32_t> (data[offset] | (data[offset + 1] << 8) | (data[offset + 2] << 16))
             | (static_cast<std::uint32_t> (data[offset + 3]) << 24);
    }
};

struct Section
{
    std::uint32_t virtualAddress = 0, rawSize = 0, rawOffset = 0;
};

/** The file range of `length` bytes at relative virtual address `rva`, if one section's file data holds it all. */
std::optional<std::uint64_t> fileOffsetOf (const std::vector<Section>& sections, std::uint32_t rva, std::uint64_t length)
{
    for (const auto& section : sections)
        if (rva >= section.virtualAddress && rva - section.virtualAddress <= section.rawSize
            && length <= section.rawSize - (rva - section.virtualAddress))
            return std::uint64_t { section.rawOffset } + (rva - section.virtualAddress);
    return std::nullopt;
}

/** Where the version resource's data lies in the file. */
struct ResourceLocation
{
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

constexpr std::uint32_t versionResourceType = 16; // RT_VERSION
constexpr std::uint32_t versionInfoId = 1;        // VS_VERSION_INFO
constexpr std::uint32_t subdirectoryFlag = 0x80000000u;

/** The resource directory entries at `offset` of the resource section: (name or id, offset to data). */
std::vector<std::pair<std::uint32_t, std::uint32_t>> directoryEntries (const Bytes& resources, std::uint32_t offset)
{
    const auto count = std::uint64_t { resources.u16 (offset + 12u) } + resources.u16 (offset + 14u);
    resources.require (offset + 16u, count * 8);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (std::uint64_t i = 0; i < count; ++i)
        entries.emplace_back (resources.u32 (offset + 16u + i * 8), resources.u32 (offset + 20u + i * 8));
    return entries;
}

/** The subdirectory an entry points at; a leaf where a directory belongs is malformed. */
std::uint32_t subdirectoryOf (std::uint32_t offsetToData)
{
    if ((offsetToData & subdirectoryFlag) == 0)
        failWith (Code::invalidData);
    return offsetToData & ~subdirectoryFlag;
}

ResourceLocation locateVersionResource (const ImageFile& file)
{
    const auto dosHeader = file.read (0, 64, Code::badExeFormat);
    const Bytes dos { dosHeader };
    if (dos.u16 (0) != 0x5A4D) // "MZ"
        failWith (Code::badExeFormat);
    const std::uint64_t peOffset = dos.u32 (0x3C);

    const auto fileHeader = file.read (peOffset, 24, Code::badExeFormat);
    const Bytes coff { fileHeader };
    if (coff.u32 (0) != 0x00004550) // "PE\0\0"
        failWith (Code::badExeFormat);
    const auto sectionCount = coff.u16 (6);
    const auto optionalHeaderSize = coff.u16 (20);

    const auto optionalHeader = file.read (peOffset + 24, optionalHeaderSize, Code::invalidData);
    const Bytes optional { optionalHeader };
    const auto magic = optional.u16 (0);
    if (magic != 0x10B && magic != 0x20B) // PE32, PE32+
        failWith (Code::badExeFormat);
    const std::uint64_t directoryCountOffset = magic == 0x10B ? 92 : 108;
    const auto directoryCount = optional.u32 (directoryCountOffset);
    const auto resourceDirectoryOffset = directoryCountOffset + 4 + 2 * 8;
    if (directoryCount < 3 || optionalHeader.size() < resourceDirectoryOffset + 8)
        failWith (Code::resourceDataNotFound);
    const auto resourceRva = optional.u32 (resourceDirectoryOffset);
    if (resourceRva == 0 || optional.u32 (resourceDirectoryOffset + 4) == 0)
        failWith (Code::resourceDataNotFound);

    const auto sectionTable = file.read (peOffset + 24 + optionalHeaderSize, std::uint64_t { sectionCount } * 40, Code::invalidData);
    const Bytes table { sectionTable };
    std::vector<Section> sections;
    for (std::uint64_t i = 0; i < sectionCount; ++i)
        sections.push_back ({ table.u32 (i * 40 + 12), table.u32 (i * 40 + 16), table.u32 (i * 40 + 20) });

    // The directory tree's offsets are relative to its start and may reach anywhere in the rest of
    // the section that holds it, whatever size the data directory claims.
    const auto section = std::find_if (sections.begin(), sections.end(), [&] (const Section& s) {
        return resourceRva >= s.virtualAddress && resourceRva - s.virtualAddress < s.rawSize;
    });
    if (section == sections.end())
        failWith (Code::invalidData);
    const auto resourceStart = std::uint64_t { section->rawOffset } + (resourceRva - section->virtualAddress);
    const auto resourceBytes = file.read (resourceStart, section->rawSize - (resourceRva - section->virtualAddress), Code::invalidData);
    const Bytes resources { resourceBytes };

    // Three fixed levels: type, name, language. Of the version resources the one with the usual id
    // is preferred, then the first; of its languages the first.
    std::optional<std::uint32_t> namesDirectory;
    for (const auto& [id, target] : directoryEntries (resources, 0))
        if (id == versionResourceType)
            namesDirectory = subdirectoryOf (target);
    if (! namesDirectory)
        failWith (Code::resourceTypeNotFound);

    const auto names = directoryEntries (resources, *namesDirectory);
    if (names.empty())
        failWith (Code::resourceTypeNotFound);
    auto chosen = std::find_if (names.begin(), names.end(), [] (const auto& entry) { return entry.first == versionInfoId; });
    if (chosen == names.end())
        chosen = names.begin();

    const auto languages = directoryEntries (resources, subdirectoryOf (chosen->second));
    if (languages.empty() || (languages.front().second & subdirectoryFlag) != 0)
        failWith (Code::invalidData);
    const auto dataEntry = languages.front().second;

    const auto dataRva = resources.u32 (dataEntry);
    const auto dataSize = resources.u32 (dataEntry + 4u);
    const auto dataOffset = fileOffsetOf (sections, dataRva, dataSize);
    if (! dataOffset || dataSize < 6) // not even one block header
        failWith (Code::invalidData);
    return { *dataOffset, dataSize };
}

} // namespace

std::uint32_t versionResourceSize (const std::filesystem::path& file)
{
    return locateVersionResource (ImageFile (file)).size;
}

std::vector<std::uint8_t> readVersionResource (const std::filesystem::path& file)
{
    const ImageFile image (file);
    const auto location = locateVersionResource (image);
    return image.read (location.offset, location.size, Code::invalidData);
}

} // namespace revura::peversion
