#pragma once

#include "plugin/logging/Logging.h"

#include <juce_core/juce_core.h>

#include <string>

namespace revura::test
{

/** The process-wide plug-in log, set up once in a temporary folder, read back by tests.
    Call `mark` before the code under test and `since` after it.
*/
class LogCapture
{
public:
    static LogCapture& get()
    {
        static LogCapture capture;
        return capture;
    }

    juce::int64 mark() const { return logFile().getSize(); }

    std::string since (juce::int64 offset) const
    {
        juce::FileInputStream in (logFile());
        in.setPosition (offset);
        return in.readEntireStreamAsString().toStdString();
    }

private:
    LogCapture()
        : folder (juce::File::createTempFile ("logs"))
    {
        folder.createDirectory();
        setupLogging (folder.getFullPathName().toStdString());
    }

    // At exit; the logger keeps its (then unlinked) file open until the process ends.
    ~LogCapture() { folder.deleteRecursively(); }

    juce::File logFile() const { return folder.getChildFile ("log.txt"); }

    juce::File folder;
};

} // namespace revura::test
