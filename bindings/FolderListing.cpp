#include "FolderListing.h"

#include "PathContainment.h"

#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace revura::bindings
{
namespace fs = std::filesystem;

namespace
{
/** A folder by its device and inode, so that one reached through a link is known again. */
using FolderIdentity = std::pair<dev_t, ino_t>;

std::optional<FolderIdentity> identify (const fs::path& folder)
{
    struct stat info {};
    if (::stat (folder.c_str(), &info) != 0)
        return std::nullopt;
    return FolderIdentity { info.st_dev, info.st_ino };
}

/** One folder being walked: its entries, read at once so no folder stays open while deeper ones
    are walked.
*/
struct Frame
{
    fs::path relative;
    std::vector<fs::directory_entry> entries;
    std::size_t next = 0;
};

/** At most `limit` entries of the folder: one past the walk's budget is enough to fail it. */
std::vector<fs::directory_entry> readEntries (const fs::path& folder, std::size_t limit)
{
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it (folder, fs::directory_options::skip_permission_denied, error), end;
         ! error && it != end && entries.size() < limit; it.increment (error))
        entries.push_back (*it);
    return entries;
}
} // namespace

Result<std::vector<std::string>> listFolder (const fs::path& base, const fs::path& start, const FolderListingOptions& options)
{
    using Listing = Result<std::vector<std::string>>;
    std::vector<std::string> listing;

    std::error_code error;
    if (! fs::is_directory (start, error))
        return Listing::success (std::move (listing));

    std::set<FolderIdentity> entered;
    if (const auto identity = identify (start))
        entered.insert (*identity);

    std::vector<Frame> stack;
    std::size_t visited = 0;
    const auto budget = [&] { return options.maxVisited - visited + 1; };
    stack.push_back ({ start.lexically_relative (base), readEntries (start, budget()) });

    while (! stack.empty())
    {
        auto& frame = stack.back();
        if (frame.next == frame.entries.size())
        {
            stack.pop_back();
            continue;
        }
        const auto& entry = frame.entries[frame.next++];
        if (++visited > options.maxVisited)
            return Listing::failure ("too many entries");
        if (options.stop.stop_requested())
            return Listing::failure ("stopped");

        const auto path = entry.path();
        const bool isLink = entry.is_symlink (error);
        if (isLink && ! isContainedIn (path, base))
            continue;

        const auto status = fs::status (path, error);
        if (error || ! fs::exists (status))
            continue;

        const bool isFolder = fs::is_directory (status);
        const auto relative = frame.relative / path.filename();
        if (isFolder ? options.includeDirectories : options.includeFiles)
        {
            if (listing.size() == options.maxItems)
                return Listing::failure ("too many entries");
            listing.push_back (relative.generic_string());
        }

        if (isFolder && options.recursive)
            if (const auto identity = identify (path); identity && entered.insert (*identity).second)
                stack.push_back ({ relative, readEntries (path, budget()) }); // `frame` is not used after this
    }
    return Listing::success (std::move (listing));
}

} // namespace revura::bindings
