#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace revura::gear
{

/** A file's whole version resource (VS_VERSIONINFO). */
using VersionBuffer = std::vector<std::uint8_t>;

/** The version resource of a file. A file without one (or not a PE image, or unreadable) throws
    the system's error itself (std::system_error); a failure to read the resource once found throws
    GearError "Unable to get file version info" with the system's error as cause. */
VersionBuffer read_file_version_info (const std::filesystem::path& file);

/** A value of the resource as 16-bit units: for text, its characters with the terminating NUL;
    for binary data, its bytes taken in pairs. Nothing when the sub-block path names nothing. */
std::optional<std::u16string> ver_query_value (const VersionBuffer& buffer, std::string_view subBlockPath);

/** Language then code page, each as four lower-case hexadecimal digits: 0x0409, 0x04E4 -> "040904e4". */
std::string format_translation_code (std::uint16_t language, std::uint16_t codePage);

/** A string of the resource's first translation, e.g. "ProductName", as UTF-8 (unpaired surrogates
    become U+FFFD), untrimmed. Nothing when that translation has no such string. Throws GearError
    "Unable to query translation info" when the resource has no translation, "Buffer is not of
    length 2" when the translation is shorter than one pair. */
std::optional<std::string> query_version_string (const VersionBuffer& buffer, std::string_view name);

} // namespace revura::gear
