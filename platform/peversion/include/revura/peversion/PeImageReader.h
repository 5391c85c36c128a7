#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace revura::peversion
{

/** Finds the version resource (VS_VERSIONINFO) of a Windows PE image (.exe, .dll, .vst3...) and
    reads it, as the Windows version library does, on any platform.

    The file is untrusted: every offset and length read from it is checked against the file's size
    and against the table that holds it before anything is read, the resource tree is walked to
    its three fixed levels only, and a malformed image is reported, never read past.

    Both calls throw std::system_error with a revura::winerror code:
    - file not found / access denied: the file cannot be opened (a directory is access denied);
    - bad exe format: not a PE image;
    - resource data not found: the image has no resource section;
    - resource type not found: its resources hold no version resource;
    - invalid data: a header, table or entry lies outside the file or is malformed.

    Stateless: calls may run on any thread at once.
*/

/** The size in bytes of the file's version resource. */
std::uint32_t versionResourceSize (const std::filesystem::path& file);

/** The bytes of the file's version resource, at least one VS_VERSIONINFO block header long. */
std::vector<std::uint8_t> readVersionResource (const std::filesystem::path& file);

} // namespace revura::peversion
