#pragma once

#include <juce_core/juce_core.h>

namespace revura::bindings
{

/** Opens the system's file browser at a file's folder, or at the folder itself. The path goes to
    the desktop opener as its own argument, never through a shell. False when the item does not
    exist or the opener could not be started.

    Threads: any.
*/
bool revealInFileBrowser (const juce::File& item);

} // namespace revura::bindings
