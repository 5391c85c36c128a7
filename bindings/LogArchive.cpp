#include "LogArchive.h"

namespace revura::bindings
{

bool writeLogArchive (const juce::File& logsFolder, const juce::File& archive, const juce::String& entryFolder)
{
    juce::FileOutputStream stream (archive, 16384);
    if (! stream.openedOk() || ! stream.setPosition (0) || stream.truncate().failed())
        return false;

    juce::ZipFile::Builder builder;
    for (const auto& logFile : logsFolder.findChildFiles (juce::File::findFiles, false, "*"))
        builder.addFile (logFile, 9, entryFolder + "/" + logFile.getFileName());

    if (! builder.writeToStream (stream, nullptr))
        return false;
    stream.flush();
    return stream.getStatus().wasOk();
}

} // namespace revura::bindings
