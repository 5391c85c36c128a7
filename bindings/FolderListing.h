#pragma once

#include "bindings/tokens/Result.h"

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace revura::bindings
{

/** What a folder listing reports and how far it may go. */
struct FolderListingOptions
{
    bool includeFiles = true;
    bool includeDirectories = true;
    bool recursive = false;
    /** More reported items than this fail the listing instead of growing without bound. */
    std::size_t maxItems = 100000;
    /** More items looked at (reported or not) than this fail the listing too. */
    std::size_t maxVisited = 1000000;
    /** A walk whose job is being stopped (its plug-in is going away) ends early with "stopped". */
    std::stop_token stop;
};

/** Lists what lies below `start`, depth first in the order of the directory walk, each item as
    its path relative to `base` with forward slashes. Hidden items are included. Symbolic links
    are followed only when they lead to something inside `base`; a folder reached a second time
    (through a link, or a link loop) is listed but not entered again, so the walk ends on any
    tree. A link that leads nowhere, or out of `base`, is left out. A start that is no folder
    gives an empty listing.

    Fails with "too many entries" past either limit, and with "stopped" once a stop is requested.

    Threads: any; it only reads the file system.
*/
Result<std::vector<std::string>> listFolder (const std::filesystem::path& base, const std::filesystem::path& start,
                                             const FolderListingOptions& options);

} // namespace revura::bindings
