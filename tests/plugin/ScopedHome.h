#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace revura::test
{

/** Points HOME at a fresh folder for as long as it lives, so that functions that address the
    user's home, downloads and application-data folders touch only that folder.
*/
class ScopedHome
{
public:
    ScopedHome() : previous (std::getenv ("HOME"))
    {
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        ::setenv ("HOME", previous.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    const juce::File& getFile() const noexcept { return home; }

private:
    juce::String previous;
    juce::File home = juce::File::createTempFile ("home");
};

} // namespace revura::test
