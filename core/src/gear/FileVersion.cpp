#include "FileVersion.h"

#include "GearError.h"

#include <revura/peversion/PeImageReader.h>
#include <revura/peversion/Utf16.h>
#include <revura/peversion/VersionResource.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace revura::gear
{

VersionBuffer read_file_version_info (const std::filesystem::path& file)
{
    peversion::versionResourceSize (file); // a file without a version resource fails here, with the system's error
    try
    {
        return peversion::readVersionResource (file);
    }
    catch (const std::system_error&)
    {
        throw GearError ("Unable to get file version info", std::current_exception());
    }
}

std::optional<std::u16string> ver_query_value (const VersionBuffer& buffer, std::string_view subBlockPath)
{
    const auto value = peversion::queryVersionValue (buffer, subBlockPath);
    if (! value)
        return std::nullopt;
    auto units = peversion::utf16FromLittleEndian (value->bytes);
    // The stored length may claim more than the block holds; the units stop where the block does.
    const std::size_t claimed = value->isText ? value->length : value->length / 2u;
    units.resize (std::min (units.size(), claimed));
    return units;
}

std::string format_translation_code (std::uint16_t language, std::uint16_t codePage)
{
    char text[9];
    std::snprintf (text, sizeof (text), "%04x%04x", static_cast<unsigned> (language), static_cast<unsigned> (codePage));
    return text;
}

std::optional<std::string> query_version_string (const VersionBuffer& buffer, std::string_view name)
{
    const auto translation = ver_query_value (buffer, "\\VarFileInfo\\Translation");
    if (! translation)
        throw GearError ("Unable to query translation info");
    if (translation->size() < 2)
        throw GearError ("Buffer is not of length 2");

    const auto path = "\\StringFileInfo\\" + format_translation_code ((*translation)[0], (*translation)[1]) + "\\" + std::string (name);
    auto units = ver_query_value (buffer, path);
    if (! units)
        return std::nullopt;
    // Drop the terminating NUL; a stored length that left it out loses no character.
    if (! units->empty() && units->back() == u'\0')
        units->pop_back();
    return peversion::utf16ToUtf8Lossy (*units);
}

} // namespace revura::gear
