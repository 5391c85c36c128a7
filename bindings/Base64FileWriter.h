#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace revura::bindings
{

/** How writing decoded Base64 text to a file ended. */
enum class Base64WriteResult
{
    written,
    cannotOpen,
    invalidData,
    writeFailed,
};

/** What to do when a folder stands where the file is to go. */
enum class FolderInTheWay
{
    fail,
    replace, ///< removed with its content (links in it are not followed)
};

/** Replaces the content of `file` (created with its missing folders) by the bytes of the Base64
    text (standard alphabet, "=" padding, no white space).

    The text is decoded completely before anything on disk changes, and the bytes go to a hidden
    temporary file beside the target that is then renamed over it. Whatever fails (a text that
    does not decode, a full disk, a folder that cannot be written) leaves the old file as it was
    and no temporary file behind; a folder in the way is only removed once the new content is
    safely written.
*/
Base64WriteResult writeBase64ToFile (const juce::File& file, const std::string& base64, FolderInTheWay folder);

} // namespace revura::bindings
