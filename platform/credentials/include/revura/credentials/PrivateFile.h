#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace revura::credentials
{

/** Replaces a file with new bytes that only its owner may read (mode 0600).

    The bytes go into a new file beside the target, created with mode 0600 from the start, flushed
    to disk and then renamed over the target, so a reader sees either the old file or the whole
    new one and the secret is never readable by others, not even for a moment. The target's
    folder must exist.

    Returns an empty error code on success, otherwise the system's error.

    Threads: any; concurrent writers of one file leave one complete file (the last rename wins).
*/
std::error_code replacePrivateFile (const std::filesystem::path& target, std::string_view bytes);

} // namespace revura::credentials
