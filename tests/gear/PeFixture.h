#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace revura::gear::testing
{

using Bytes = std::vector<std::uint8_t>;

/** One block of a version resource (VS_VERSIONINFO and its children), laid out as resource
    compilers do: header, NUL-terminated UTF-16 name, value and children each on a 4-byte boundary. */
Bytes versionBlock (const std::u16string& name, const Bytes& value, std::uint16_t valueLength, bool isText, const std::vector<Bytes>& children = {});

/** A text value block: UTF-16 text with its NUL, length counted in characters. */
Bytes stringBlock (const std::u16string& name, const std::u16string& text);

/** What a fixture's version resource says. */
struct VersionInfo
{
    std::optional<std::pair<std::uint16_t, std::uint16_t>> translation = std::pair<std::uint16_t, std::uint16_t> { 0x0409, 0x04B0 };
    std::u16string stringTableName = u"040904b0";
    std::map<std::u16string, std::u16string> strings;
};

/** VS_VERSIONINFO with a fixed file info, a string table and a translation. */
Bytes versionResource (const VersionInfo& info);

/** Offsets inside the image built by peImage, for tests that break it on purpose. */
struct PeLayout
{
    static constexpr std::size_t peHeader = 0x40;
    static constexpr std::size_t optionalHeader = peHeader + 24;
    static constexpr std::size_t resourceDataDirectory = optionalHeader + 112 + 2 * 8;
    static constexpr std::size_t sectionTable = optionalHeader + 240;
    static constexpr std::size_t resources = 0x200;         // file offset of the resource section
    static constexpr std::size_t typeDirectory = resources; // level 1: one entry, RT_VERSION
    static constexpr std::size_t nameDirectory = resources + 24;
    static constexpr std::size_t languageDirectory = resources + 48;
    static constexpr std::size_t dataEntry = resources + 72;
    static constexpr std::size_t versionData = resources + 88;
};

/** A minimal PE32+ image whose only section holds a resource tree with `resource` as its version
    resource (or, with a different type id, a resource of that type). */
Bytes peImage (const Bytes& resource, std::uint32_t resourceType = 16);

/** Writes the bytes to file, creating the missing folders. */
void writeFile (const std::filesystem::path& file, const Bytes& bytes);
void putU16 (Bytes& bytes, std::size_t offset, std::uint16_t value);
void putU32 (Bytes& bytes, std::size_t offset, std::uint32_t value);

/** A plug-in binary whose version resource names a product and version. */
Bytes pluginBinary (const std::u16string& productName, const std::u16string& productVersion);

} // namespace revura::gear::testing
