/*
 * Writes the bytes of Base64 text to a file by way of a hidden temporary file. The text is decoded
 * in full first. Then the parent folder is created, the bytes are written and flushed into the
 * temporary file, and a folder at the target is removed if asked. Last, the temporary file is
 * renamed onto the target.
 */
#include "Base64FileWriter.h"

#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

namespace revura::bindings
{
namespace
{
std::optional<juce::MemoryBlock> decodeBase64 (const std::string& base64)
{
    // JUCE measures text in int.
    if (base64.size() > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return std::nullopt;

    // convertFromBase64 writes into this stream and returns false for text it cannot decode.
    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, juce::String::fromUTF8 (base64.data(), static_cast<int> (base64.size()))))
        return std::nullopt;
    return decoded.getMemoryBlock();
}

std::filesystem::path toPath (const juce::File& file)
{
    return std::filesystem::path (file.getFullPathName().toStdString());
}
} // namespace

Base64WriteResult writeBase64ToFile (const juce::File& file, const std::string& base64, FolderInTheWay folder)
{
    const auto bytes = decodeBase64 (base64);
    if (! bytes)
        return Base64WriteResult::invalidData;

    // createDirectory also makes missing ancestor folders, and it succeeds when the folder already
    // exists.
    if (! file.getParentDirectory().createDirectory())
        return Base64WriteResult::cannotOpen;

    // Removes the temporary file on every way out; after the rename there is none left to remove.
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);
        if (! stream.openedOk())
            return Base64WriteResult::cannotOpen;
        if (bytes->getSize() > 0) // an empty block has no data to point at
            stream.write (bytes->getData(), bytes->getSize());
        // Flushing before the status check makes a failed write of buffered bytes show here.
        stream.flush();
        if (stream.getStatus().failed())
            return Base64WriteResult::writeFailed;
    }

    const auto target = toPath (file);
    std::error_code error;
    // symlink_status does not follow a link, so a link to a folder is not treated as a folder and
    // is left to the rename.
    if (folder == FolderInTheWay::replace && std::filesystem::is_directory (std::filesystem::symlink_status (target, error)))
    {
        std::filesystem::remove_all (target, error);
        if (error)
            return Base64WriteResult::writeFailed;
    }
    std::filesystem::rename (toPath (temporary.getFile()), target, error);
    return error ? Base64WriteResult::writeFailed : Base64WriteResult::written;
}

} // namespace revura::bindings
