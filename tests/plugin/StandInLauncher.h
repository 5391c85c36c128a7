#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace revura::test
{

/** A stand-in xdg-open first on PATH for as long as it lives: each run writes its argument count
    and arguments, one a line, to a record file, so tests see what a real launcher would get, and
    adds a line to a count of runs.
*/
class StandInLauncher
{
public:
    StandInLauncher() : oldPath (std::getenv ("PATH"))
    {
        folder.createDirectory();
        const auto launcher = folder.getChildFile ("xdg-open");
        launcher.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() + ".tmp'\nmv '"
                                  + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\necho run >> '"
                                  + runs.getFullPathName() + "'\n", false, false, "\n");
        launcher.setExecutePermission (true);
        ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    // The launcher runs detached, so a run may still be writing when the test is done: the
    // folder goes once no run is left.
    ~StandInLauncher()
    {
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        for (int i = 0; i < 1000 && isRunning(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        folder.deleteRecursively();
    }

    StandInLauncher (const StandInLauncher&) = delete;
    StandInLauncher& operator= (const StandInLauncher&) = delete;

    /** The arguments of the launcher's run (it runs detached), empty when it did not run in time. */
    juce::StringArray awaitArguments() const
    {
        for (int i = 0; i < 500 && ! record.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        juce::StringArray lines;
        lines.addLines (record.loadFileAsString().trimEnd());
        if (! lines.isEmpty())
            lines.remove (0);
        return lines;
    }

    /** How many times the launcher has run, once it has run `expected` times or a while has
        passed. */
    int awaitRuns (int expected) const
    {
        for (int i = 0; i < 500 && countRuns() < expected; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return countRuns();
    }

    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::String oldPath;
    juce::File folder = juce::File::createTempFile ("launcher");
    juce::File record = folder.getChildFile ("arguments.txt");
    juce::File runs = folder.getChildFile ("runs.txt");

    // The shell that runs the script names it in its command line.
    bool isRunning() const
    {
        const auto script = folder.getChildFile ("xdg-open").getFullPathName().toStdString();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
        {
            std::ifstream file (entry.path() / "cmdline", std::ios::binary);
            const std::string commandLine { std::istreambuf_iterator<char> (file), {} };
            if (commandLine.find (script) != std::string::npos)
                return true;
        }
        return false;
    }

    int countRuns() const
    {
        juce::StringArray lines;
        runs.readLines (lines);
        lines.removeEmptyStrings();
        return lines.size();
    }
};

} // namespace revura::test
