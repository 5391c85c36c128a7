#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <variant>

namespace revura
{

/** Where audio of the page and captured takes lives: a folder of this user's alone,
    "revura/user-audio" under $XDG_RUNTIME_DIR, or when that is not set (or not an absolute
    path) under $XDG_CACHE_HOME, or else under ~/.cache. Never a folder shared by all users. */
juce::File userAudioFolderLocation();

/** Makes the folder ready for writing: a plain file or a link in its place is removed, the
    folder (and "revura" above it) created with mode 0700, and one that exists is checked to be
    this user's own and set to 0700. Returns the folder, or the failure text ("Failed to create
    the user audio folder: " with the path and the system's reason). Any thread. */
std::variant<juce::File, std::string> makeUserAudioFolder();

/** Restricts a file in the folder to its owner (mode 0600); false when that fails. */
bool makeUserAudioFilePrivate (const juce::File& file);

} // namespace revura
