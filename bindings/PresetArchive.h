#pragma once

#include <juce_core/juce_core.h>

namespace revura::bindings
{

/** Unpacks a preset archive flat into `target`: whatever was at target is replaced, every file
    lands directly in it whatever folder it had in the archive, and folder entries and hidden
    files (names starting with ".") are skipped. A file that holds no entries fails. A failure removes target again, so no partial
    install remains; the archive itself is left alone.

    Threads: any.
*/
juce::Result extractZip (const juce::File& archive, const juce::File& target);

} // namespace revura::bindings
