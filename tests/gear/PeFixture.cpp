/*
 * Builds byte images of Windows executables that carry a version resource, for the plug-in scan
 * tests. versionBlock lays out one node of the version tree and nests its children.
 * versionResource assembles the root from fixed info, a string table and an optional translation.
 * peImage wraps the result in a minimal image with one resource section and a chain of one-entry
 * type, name and language directories. pluginBinary combines these for a product name and version,
 * and every multi-byte value is written little-endian.
 */
#include "PeFixture.h"

#include "TemporaryRoot.h"

#include <algorithm>

namespace revura::gear::testing
{
namespace
{
// Version blocks align each part to 32 bits, so zeros are added until the size is a multiple of 4.
void padTo4 (Bytes& bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.push_back (0);
}

void appendUtf16 (Bytes& bytes, const std::u16string& text)
{
    for (const auto unit : text)
    {
        bytes.push_back (static_cast<std::uint8_t> (unit & 0xFF));
        bytes.push_back (static_cast<std::uint8_t> (unit >> 8));
    }
}
} // namespace

// Writes in place rather than appending, so the offset must already lie inside the buffer; at
// throws std::out_of_range otherwise.
void putU16 (Bytes& bytes, std::size_t offset, std::uint16_t value)
{
    bytes.at (offset) = static_cast<std::uint8_t> (value & 0xFF);
    bytes.at (offset + 1) = static_cast<std::uint8_t> (value >> 8);
}

void putU32 (Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    putU16 (bytes, offset, static_cast<std::uint16_t> (value & 0xFFFF));
    putU16 (bytes, offset + 2, static_cast<std::uint16_t> (value >> 16));
}

Bytes versionBlock (const std::u16string& name, const Bytes& value, std::uint16_t valueLength, bool isText, const std::vector<Bytes>& children)
{
    // The six header bytes hold the total length, the value length and the text flag. The total is
    // written last, once the name, value and children are in.
    Bytes block (6, 0);
    putU16 (block, 2, valueLength);
    putU16 (block, 4, isText ? 1 : 0);
    appendUtf16 (block, name + u'\0');
    padTo4 (block);
    block.insert (block.end(), value.begin(), value.end());
    for (const auto& child : children)
    {
        // Padding goes before each child, not after the last one, so the block's length ends at
        // its last child's final byte.
        padTo4 (block);
        block.insert (block.end(), child.begin(), child.end());
    }
    putU16 (block, 0, static_cast<std::uint16_t> (block.size()));
    return block;
}

Bytes stringBlock (const std::u16string& name, const std::u16string& text)
{
    Bytes value;
    appendUtf16 (value, text + u'\0');
    // For text the value length counts UTF-16 units including the terminator, not bytes: "1.0"
    // gives 4 while its value takes 8 bytes. Binary blocks pass byte counts, such as 52 and 4.
    return versionBlock (name, value, static_cast<std::uint16_t> (text.size() + 1), true);
}

Bytes versionResource (const VersionInfo& info)
{
    Bytes fixedInfo (52, 0);
    putU32 (fixedInfo, 0, 0xFEEF04BD);
    putU32 (fixedInfo, 4, 0x00010000);

    std::vector<Bytes> strings;
    for (const auto& [name, text] : info.strings)
        strings.push_back (stringBlock (name, text));
    // The strings sit in one table, named by stringTableName, inside StringFileInfo; VarFileInfo
    // is added only when a translation pair is given.
    std::vector<Bytes> children { versionBlock (u"StringFileInfo", {}, 0, true, { versionBlock (info.stringTableName, {}, 0, true, strings) }) };
    if (info.translation)
    {
        Bytes pair (4, 0);
        putU16 (pair, 0, info.translation->first);
        putU16 (pair, 2, info.translation->second);
        children.push_back (versionBlock (u"VarFileInfo", {}, 0, true, { versionBlock (u"Translation", pair, 4, false) }));
    }
    return versionBlock (u"VS_VERSION_INFO", fixedInfo, 52, false, children);
}

Bytes peImage (const Bytes& resource, std::uint32_t resourceType)
{
    using L = PeLayout;
    constexpr std::uint32_t sectionRva = 0x1000;
    const auto resourceSize = static_cast<std::uint32_t> (L::versionData - L::resources + resource.size());
    // The raw size is rounded up to a multiple of 512 bytes: a resourceSize of 700 gives 1024.
    const auto rawSize = (resourceSize + 0x1FFu) & ~0x1FFu;

    Bytes image (L::resources + rawSize, 0);
    image[0] = 'M';
    image[1] = 'Z';
    putU32 (image, 0x3C, L::peHeader);
    putU32 (image, L::peHeader, 0x00004550);
    putU16 (image, L::peHeader + 4, 0x8664);
    putU16 (image, L::peHeader + 6, 1);     // sections
    putU16 (image, L::peHeader + 20, 240);  // optional header size of PE32+
    putU16 (image, L::peHeader + 22, 0x2022);
    putU16 (image, L::optionalHeader, 0x20B);
    putU32 (image, L::optionalHeader + 108, 16); // data directories
    putU32 (image, L::resourceDataDirectory, sectionRva);
    putU32 (image, L::resourceDataDirectory + 4, resourceSize);

    const char name[8] = ".rsrc";
    std::copy (name, name + 8, image.begin() + L::sectionTable);
    putU32 (image, L::sectionTable + 8, resourceSize);
    putU32 (image, L::sectionTable + 12, sectionRva);
    putU32 (image, L::sectionTable + 16, rawSize);
    putU32 (image, L::sectionTable + 20, L::resources);

    // Turns a file offset into an offset within the section. The section's raw data starts at
    // L::resources and is mapped at sectionRva, so the matching address is sectionRva plus this
    // offset, as the data entry uses.
    const auto at = [] (std::size_t fileOffset) { return static_cast<std::uint32_t> (fileOffset - L::resources); };
    // Each directory holds one entry. An entry offset with the high bit set points to the next
    // directory, while the language entry's offset has no high bit and points to the data entry.
    putU16 (image, L::typeDirectory + 14, 1);
    putU32 (image, L::typeDirectory + 16, resourceType);
    putU32 (image, L::typeDirectory + 20, 0x80000000u | at (L::nameDirectory));
    putU16 (image, L::nameDirectory + 14, 1);
    putU32 (image, L::nameDirectory + 16, 1);
    putU32 (image, L::nameDirectory + 20, 0x80000000u | at (L::languageDirectory));
    putU16 (image, L::languageDirectory + 14, 1);
    putU32 (image, L::languageDirectory + 16, 0x0409);
    putU32 (image, L::languageDirectory + 20, at (L::dataEntry));
    putU32 (image, L::dataEntry, sectionRva + at (L::versionData));
    putU32 (image, L::dataEntry + 4, static_cast<std::uint32_t> (resource.size()));
    std::copy (resource.begin(), resource.end(), image.begin() + L::versionData);
    return image;
}

Bytes pluginBinary (const std::u16string& productName, const std::u16string& productVersion)
{
    VersionInfo info;
    info.strings = { { u"ProductName", productName }, { u"ProductVersion", productVersion } };
    return peImage (versionResource (info));
}

void writeFile (const std::filesystem::path& file, const Bytes& bytes)
{
    services::testing::writeFile (file, std::string_view (reinterpret_cast<const char*> (bytes.data()), bytes.size()));
}

} // namespace revura::gear::testing
