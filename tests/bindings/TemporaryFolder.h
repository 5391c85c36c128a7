#pragma once

#include <juce_core/juce_core.h>

namespace revura::test
{

/** A new empty folder in the system's temporary folder, removed with everything in it when the
    object goes. */
class TemporaryFolder
{
public:
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File& getFile() const noexcept { return folder; }

private:
    juce::File folder = juce::File::createTempFile ("folder");
};

} // namespace revura::test
