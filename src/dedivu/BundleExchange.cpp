#include "src/dedivu/BundleExchange.h"

#include "src/dedivu/UpdaterError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dedivu_updater
{
namespace
{
namespace fs = std::filesystem;

std::string cannotPlace (const fs::path& installed, int error)
{
    return "unable to put " + installed.string() + " in place: " + std::strerror (error);
}

/** Whether the rename of move would be let through, as far as permissions tell beforehand. */
void checkExchangeable (const BundleMove& move)
{
    // Root passes these checks on permissions, but not on an immutable folder or a read-only
    // file system: access tells those too.
    if (::faccessat (AT_FDCWD, move.installed.parent_path().c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        throw UpdaterError (cannotPlace (move.installed, errno));
    struct stat status {};
    if (::lstat (move.installed.c_str(), &status) != 0)
    {
        if (errno == ENOENT)
            return;
        throw UpdaterError (cannotPlace (move.installed, errno));
    }
    // A folder that moves to another folder has its ".." rewritten.
    if (S_ISDIR (status.st_mode) && ::faccessat (AT_FDCWD, move.installed.c_str(), W_OK, AT_EACCESS) != 0)
        throw UpdaterError (cannotPlace (move.installed, errno));
}

/** Undoes one done exchange; the reason when it cannot. */
std::optional<std::string> putBack (const BundleMove& move, BundlePlacement placement)
{
    const bool undone = placement == BundlePlacement::exchanged
                            ? ::renameat2 (AT_FDCWD, move.staged.c_str(), AT_FDCWD, move.installed.c_str(), RENAME_EXCHANGE) == 0
                            : ::renameat2 (AT_FDCWD, move.installed.c_str(), AT_FDCWD, move.staged.c_str(), RENAME_NOREPLACE) == 0;
    if (undone)
        return std::nullopt;
    return std::string (std::strerror (errno));
}

} // namespace

BundlePlacement exchange_bundle (const BundleMove& move)
{
    if (::renameat2 (AT_FDCWD, move.staged.c_str(), AT_FDCWD, move.installed.c_str(), RENAME_NOREPLACE) == 0)
        return BundlePlacement::placed;
    if (errno == EEXIST && ::renameat2 (AT_FDCWD, move.staged.c_str(), AT_FDCWD, move.installed.c_str(), RENAME_EXCHANGE) == 0)
        return BundlePlacement::exchanged;
    throw UpdaterError (cannotPlace (move.installed, errno));
}

void exchange_bundles (const std::vector<BundleMove>& moves, const BundleExchangeStep& step)
{
    for (const auto& move : moves)
        checkExchangeable (move);

    std::vector<BundlePlacement> done;
    try
    {
        for (const auto& move : moves)
            done.push_back (step (move));
    }
    catch (const std::exception& error)
    {
        std::string message = error.what();
        for (auto index = done.size(); index-- > 0;)
            if (const auto reason = putBack (moves[index], done[index]))
                message += "; " + moves[index].installed.string() + " could not be put back: " + *reason;
        throw UpdaterError (message);
    }
}

} // namespace dedivu_updater
