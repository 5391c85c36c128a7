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

/** Replaces the content of `file` (created with its missing folders) by the bytes of the Base64
    text (standard alphabet, "=" padding, no white space). A text that fails to decode leaves the
    bytes of the groups before the failure in the file. The result is only `written` once every
    byte is flushed to the file.
*/
Base64WriteResult writeBase64ToFile (const juce::File& file, const std::string& base64);

} // namespace revura::bindings
