/*
 * Builds a ZIP of the log files in one folder into an archive file. writeLogArchive opens the
 * archive and empties it, then writeArchive adds one entry per log file, each read through a
 * stream that fails once stop is requested. The result counts only when the builder finished, no
 * stop came, and the flush left the stream in a good state.
 */
#include "LogArchive.h"

#include "StopAwareInputStream.h"

namespace revura::bindings
{
namespace
{
bool writeArchive (const juce::File& logsFolder, juce::FileOutputStream& stream, const juce::String& entryFolder, const std::stop_token& stop)
{
    juce::ZipFile::Builder builder;
    for (const auto& logFile : logsFolder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        // Read through a stream that fails once stop is requested, so a large log ends the
        // compression at once instead of after the whole file.
        auto input = logFile.createInputStream();
        if (input == nullptr)
            return false;
        // The builder takes ownership of the entry stream allocated with new, and each entry is
        // compressed at level 9.
        builder.addEntry (new StopAwareInputStream (std::move (input), stop), 9, entryFolder + "/" + logFile.getFileName(),
                          logFile.getLastModificationTime());
    }
    // A stop requested during writing fails the archive even if the builder reported success.
    return builder.writeToStream (stream, nullptr) && ! stop.stop_requested();
}
} // namespace

bool writeLogArchive (const juce::File& logsFolder, const juce::File& archive, const juce::String& entryFolder, const std::stop_token& stop)
{
    bool written = false;
    {
        juce::FileOutputStream stream (archive, 16384);
        // Moving to position 0 and truncating throws away whatever the archive file held before.
        if (! stream.openedOk() || ! stream.setPosition (0) || stream.truncate().failed())
            return false;

        written = writeArchive (logsFolder, stream, entryFolder, stop);
        if (written)
        {
            stream.flush();
            written = stream.getStatus().wasOk();
        }
    }

    // Only a stopped write removes the file. A failure without a stop leaves what was written in
    // place.
    if (! written && stop.stop_requested())
        archive.deleteFile();
    return written;
}

} // namespace revura::bindings
