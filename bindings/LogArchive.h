#pragma once

#include <juce_core/juce_core.h>

#include <stop_token>

namespace revura::bindings
{

/** Writes a ZIP archive of the files directly in `logsFolder` (not its sub-folders) to `archive`,
    replacing what the file held, each entry named `entryFolder` + "/" + the file's name and
    compressed at the strongest level. True once the whole archive is written and flushed. A stop
    request ends the writing early: false, and no partial archive is left.

    Threads: any (a pool thread); the logger may write its current file meanwhile.
*/
bool writeLogArchive (const juce::File& logsFolder, const juce::File& archive, const juce::String& entryFolder,
                      const std::stop_token& stop = {});

} // namespace revura::bindings
