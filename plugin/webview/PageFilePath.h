#pragma once

#include <juce_core/juce_core.h>

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace revura
{

/** The longest path the page may name a file by: the system's PATH_MAX less its NUL. A longer
    path names no file the system could open anyway. */
inline constexpr std::size_t maxPageFilePathBytes = PATH_MAX - 1;

/** An absolute path without "." and ".." steps, repeated separators or a trailing separator
    ("/a//b/./../c/" gives "/a/c"; ".." at the root stays at the root). Nothing when the path is relative, longer than maxPageFilePathBytes or holds a
    NUL. The length is checked before anything else is done.
*/
std::optional<std::string> normalisedAbsolutePath (std::string_view path);

/** The file a page names by an absolute path (the "/_file/" route, drags, the clipboard, the
    file browser), or nothing when the path is not UTF-8 or normalisedAbsolutePath refuses it.

    The path is normalised before JUCE sees it: JUCE's own clean-up of a path takes time
    quadratic in its length (a page's path of many separators held the message thread for
    minutes), and it reads bytes that are not UTF-8 as other characters.
*/
std::optional<juce::File> pageNamedFile (std::string_view path);

} // namespace revura
