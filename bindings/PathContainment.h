#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <optional>
#include <string>

namespace revura::bindings
{

/** Containment of paths that come from outside (the page, an archive) in a folder of ours.

    Paths are compared with std::filesystem, never with the file library's own path rules: those
    read a leading "~" as somebody's home folder and can walk a page's path outside, or recurse
    without end on it.
*/

/** True when `candidate` lies strictly inside `folder`: by its normalised path, and again once
    the symbolic links on its way are followed. A link on the way that leads nowhere (dangling,
    or a loop) is refused, since writing through it would create whatever it names.
*/
bool isContainedIn (const std::filesystem::path& candidate, const std::filesystem::path& folder);
bool isContainedIn (const juce::File& candidate, const juce::File& folder);

/** The file a path from outside names strictly inside `folder`, or nothing. The path may use
    either separator; "." and ".." are resolved against the folder; an absolute path must itself
    lie inside the folder. A path that is not UTF-8, holds a NUL, or has a component beginning
    with "~" names nothing.
*/
std::optional<juce::File> resolveInside (const juce::File& folder, const std::string& path);

} // namespace revura::bindings
