/*
 * Makes bundle installs into a plug-in folder recoverable after an interruption. An InstallStaging
 * holds an exclusive flock on the plug-in folder and first recovers any leftover staging folders.
 * It then creates its own hidden staging folder beside the plug-in folder when both share a mount,
 * otherwise inside it. beginExchanges writes a synced journal with each staged bundle's identity
 * and target, and commit syncs the touched folders and rewrites the journal as committed.
 * Recovery, run by the destructor and by recover_interrupted_installs, undoes every exchange of an
 * uncommitted journal whose target still holds the new bundle, newest first. It then deletes the
 * staging folder unless something could not be put back.
 */
#include "src/dedivu/InstallStaging.h"

#include "src/dedivu/UpdaterError.h"
#include "src/dedivu/UpdaterLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dedivu_updater
{
namespace
{
namespace fs = std::filesystem;

// Any entry starting with this prefix in a staging parent is treated by recovery as a staging
// folder.
constexpr std::string_view stagingPrefix = ".revura-install-";
// The first line of every journal; text with any other heading is not a journal, so its folder is
// removed without anything being put back.
constexpr std::string_view journalHeading = "revura install journal 1";
constexpr std::string_view exchangingPhase = "exchanging";
constexpr std::string_view committedPhase = "committed";

std::string systemError (int error)
{
    return std::strerror (error);
}

// A file's device and inode. A rename keeps both, so they still identify the new bundle after it
// has been moved into place.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator== (const Identity&) const = default;
};

// lstat does not follow a final symlink, so a link at the path is identified as the link itself.
std::optional<Identity> identityOf (const fs::path& path)
{
    struct stat status {};
    if (::lstat (path.c_str(), &status) != 0)
        return std::nullopt;
    return Identity { status.st_dev, status.st_ino };
}

struct PlannedExchange
{
    BundleMove move;
    Identity newBundle;
};

struct Journal
{
    std::string phase;
    std::vector<PlannedExchange> exchanges;
};

std::string journalText (std::string_view phase, const std::vector<PlannedExchange>& exchanges)
{
    // Paths are written by length, so no byte of a name can end one early.
    std::ostringstream text;
    text << journalHeading << '\n' << phase << '\n' << exchanges.size() << '\n';
    for (const auto& planned : exchanges)
    {
        const auto& staged = planned.move.staged.native();
        const auto& installed = planned.move.installed.native();
        // For device 2049, inode 77, staged "/s/a" and installed "/p/bc", the entry is the line
        // "2049 77 4 5" followed by "/s/a/p/bc"; the sizes split the joined paths.
        text << planned.newBundle.device << ' ' << planned.newBundle.inode << ' ' << staged.size() << ' ' << installed.size() << '\n'
             << staged << installed << '\n';
    }
    return text.str();
}

std::optional<Journal> parseJournal (const std::string& text)
{
    std::istringstream in (text);
    std::string heading;
    Journal journal;
    std::size_t count = 0;
    // The phase is read as a whole line and the count with >>; each following >> skips the newline
    // left before it.
    if (! std::getline (in, heading) || heading != journalHeading || ! std::getline (in, journal.phase) || ! (in >> count))
        return std::nullopt;
    for (std::size_t index = 0; index < count; ++index)
    {
        PlannedExchange planned;
        std::size_t stagedSize = 0, installedSize = 0;
        // A declared path size larger than the whole text rejects the journal before any
        // allocation; any short read rejects the whole journal.
        if (! (in >> planned.newBundle.device >> planned.newBundle.inode >> stagedSize >> installedSize) || in.get() != '\n'
            || stagedSize + installedSize > text.size())
            return std::nullopt;
        std::string paths (stagedSize + installedSize, '\0');
        if (! in.read (paths.data(), static_cast<std::streamsize> (paths.size())))
            return std::nullopt;
        planned.move = { paths.substr (0, stagedSize), paths.substr (stagedSize) };
        journal.exchanges.push_back (std::move (planned));
    }
    return journal;
}

// A missing or unreadable journal yields none, and recovery then removes the folder without
// putting anything back.
std::optional<Journal> readJournal (const fs::path& folder)
{
    std::ifstream in (folder / "journal", std::ios::binary);
    if (! in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parseJournal (text.str());
}

void syncFolder (const fs::path& folder)
{
    const int descriptor = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        throw UpdaterError ("unable to open " + folder.string() + ": " + systemError (errno));
    const bool synced = ::fsync (descriptor) == 0;
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close (descriptor);
    if (! synced)
        throw UpdaterError ("unable to sync " + folder.string() + ": " + systemError (error));
}

/** Replaces the journal in one rename of a complete, synced file. */
void writeJournal (const fs::path& folder, std::string_view phase, const std::vector<PlannedExchange>& exchanges)
{
    // Written to journal.new, fsynced, renamed over journal and the folder synced, so an
    // interruption leaves one whole journal, old or new. O_NOFOLLOW refuses to open through a
    // symlink at journal.new.
    const auto text = journalText (phase, exchanges);
    const auto temporary = folder / "journal.new";
    const int descriptor = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw UpdaterError ("unable to write the install journal: " + systemError (errno));
    std::size_t done = 0;
    while (done < text.size())
    {
        // Loops over partial writes; a failed write stops the loop, and the size check below
        // reports its errno.
        const auto put = ::write (descriptor, text.data() + done, text.size() - done);
        if (put < 0)
            break;
        done += static_cast<std::size_t> (put);
    }
    const bool written = done == text.size() && ::fsync (descriptor) == 0;
    const int error = errno;
    ::close (descriptor);
    if (! written)
        throw UpdaterError ("unable to write the install journal: " + systemError (error));
    if (::rename (temporary.c_str(), (folder / "journal").c_str()) != 0)
        throw UpdaterError ("unable to write the install journal: " + systemError (errno));
    syncFolder (folder);
}

/** Puts back one exchange when its new bundle is the installed one; the reason when it cannot. */
std::optional<std::string> putBackIfInstalled (const PlannedExchange& planned, bool& putBack)
{
    const auto& move = planned.move;
    // Only an exchange whose target still holds the recorded new bundle is touched. One never
    // carried out, or already undone, is skipped and counts as no failure.
    if (identityOf (move.installed) != planned.newBundle)
        return std::nullopt;
    // The old bundle, if there was one, waits where the new one was staged.
    const bool undone = identityOf (move.staged)
                            ? ::renameat2 (AT_FDCWD, move.staged.c_str(), AT_FDCWD, move.installed.c_str(), RENAME_EXCHANGE) == 0
                            : ::renameat2 (AT_FDCWD, move.installed.c_str(), AT_FDCWD, move.staged.c_str(), RENAME_NOREPLACE) == 0;
    if (! undone)
        return systemError (errno);
    putBack = true;
    return std::nullopt;
}

/** Brings one staging folder to an end: see InstallStaging. */
void recoverStaging (const fs::path& folder)
{
    // A committed journal, or no readable journal, goes straight to removing the folder.
    const auto journal = readJournal (folder);
    if (journal && journal->phase != committedPhase)
    {
        std::size_t putBack = 0;
        std::string failures;
        // Undone in reverse of the recorded order, so later exchanges are reversed before earlier
        // ones.
        for (auto planned = journal->exchanges.rbegin(); planned != journal->exchanges.rend(); ++planned)
        {
            bool undone = false;
            if (const auto reason = putBackIfInstalled (*planned, undone))
                failures += "; " + planned->move.installed.string() + " could not be put back: " + *reason;
            putBack += undone ? 1 : 0;
        }
        if (! failures.empty())
        {
            // What is left there may be the only copy of an installed bundle.
            logTo (updaterLogTarget, Level::Warn, "Interrupted install kept in " + folder.string() + failures);
            // Returns without removing the folder, keeping everything still inside it.
            return;
        }
        if (putBack > 0)
            logTo (updaterLogTarget, Level::Info,
                   "Interrupted install undone: " + std::to_string (putBack) + " bundle(s) put back from " + folder.string());
    }
    std::error_code error;
    // Reached after a committed install, where staging holds the replaced old bundles, or after a
    // complete roll-back, or with no journal.
    fs::remove_all (folder, error);
    if (error)
        logTo (updaterLogTarget, Level::Warn, "Unable to remove " + folder.string() + ": " + error.message());
}

/** Where staging folders go: beside the plug-in folder when a rename can reach it from there,
    and inside it in any case. */
std::vector<fs::path> stagingParents (const fs::path& pluginFolder)
{
    std::vector<fs::path> parents;
    std::error_code error;
    // canonical resolves links so the real parent is used. The root has itself as parent and so
    // gets no sibling staging folder.
    const auto real = fs::canonical (pluginFolder, error);
    if (! error && real.has_parent_path() && real.parent_path() != real)
    {
        struct statx folder {}, parent {};
        const auto parentPath = real.parent_path();
        // The mount ids are compared only when both statx calls report them. A parent on another
        // mount is skipped, since a rename cannot cross mounts.
        if (::statx (AT_FDCWD, real.c_str(), 0, STATX_MNT_ID, &folder) == 0 && ::statx (AT_FDCWD, parentPath.c_str(), 0, STATX_MNT_ID, &parent) == 0
            && (folder.stx_mask & parent.stx_mask & STATX_MNT_ID) != 0 && folder.stx_mnt_id == parent.stx_mnt_id)
            parents.push_back (parentPath);
    }
    // The plug-in folder itself is always added last, after any sibling parent.
    parents.push_back (pluginFolder);
    return parents;
}

void recoverAll (const fs::path& pluginFolder)
{
    for (const auto& parent : stagingParents (pluginFolder))
    {
        std::error_code error;
        // An error opening or stepping through a parent ends that parent's scan without a report.
        for (fs::directory_iterator entry (parent, error), end; ! error && entry != end; entry.increment (error))
        {
            std::error_code statusError;
            // symlink_status keeps a symlink named like a staging folder from being followed and
            // recovered.
            if (entry->path().filename().string().starts_with (stagingPrefix) && entry->symlink_status (statusError).type() == fs::file_type::directory)
                recoverStaging (entry->path());
        }
    }
}

/** An exclusive lock on the plug-in folder, or -1 when another process holds it (or it cannot be
    opened, with errno saying why). */
int lockFolder (const fs::path& pluginFolder)
{
    const int descriptor = ::open (pluginFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    // LOCK_NB makes a second install fail at once instead of waiting. errno is restored after
    // close so the caller can tell EWOULDBLOCK from other errors.
    if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

} // namespace

// The lock is taken before recovery so no other process changes the folder while leftovers are
// undone.
InstallStaging::InstallStaging (const fs::path& pluginFolder)
    : lock (lockFolder (pluginFolder))
{
    if (lock < 0)
        throw UpdaterError ("unable to install into " + pluginFolder.string() + ": "
                            + (errno == EWOULDBLOCK ? std::string ("another install into it is under way") : systemError (errno)));
    recoverAll (pluginFolder);

    int error = 0;
    // Tries the sibling parent first, then the plug-in folder itself. The last mkdtemp errno goes
    // into the error when none works.
    for (const auto& parent : stagingParents (pluginFolder))
    {
        auto pattern = (parent / (std::string (stagingPrefix) + "XXXXXX")).string();
        if (::mkdtemp (pattern.data()) != nullptr)
        {
            folder = pattern;
            return;
        }
        error = errno;
    }
    ::close (lock);
    throw UpdaterError ("unable to create a temporary folder in " + pluginFolder.string() + ": " + systemError (error));
}

InstallStaging::~InstallStaging()
{
    // Without a committed journal, every exchanged bundle is put back before the folder is
    // removed. The lock is released only after that.
    recoverStaging (folder);
    ::close (lock);
}

// Identities are read from the staged bundles before any exchange; the exchanges move the bundles
// but keep their device and inode. A missing staged bundle fails before the journal is written.
void InstallStaging::beginExchanges (const std::vector<BundleMove>& moves)
{
    std::vector<PlannedExchange> exchanges;
    for (const auto& move : moves)
    {
        const auto identity = identityOf (move.staged);
        if (! identity)
            throw UpdaterError ("unable to find the unpacked " + move.staged.string() + ": " + systemError (errno));
        exchanges.push_back ({ move, *identity });
    }
    writeJournal (folder, exchangingPhase, exchanges);
}

// Reads the journal back instead of keeping state, so commit needs a prior beginExchanges in this
// staging folder.
void InstallStaging::commit()
{
    const auto journal = readJournal (folder);
    if (! journal)
        throw UpdaterError ("unable to read the install journal in " + folder.string());
    // The exchanges must be on disk before the journal says they are done.
    for (const auto& planned : journal->exchanges)
        syncFolder (planned.move.installed.parent_path());
    // The staging folder itself now holds the old bundles, so its entries are made durable too
    // before the phase changes.
    syncFolder (folder);
    writeJournal (folder, committedPhase, journal->exchanges);
}

void recover_interrupted_installs (const fs::path& pluginFolder)
{
    // Takes the same lock an InstallStaging holds, so a folder still in use by an install is never
    // recovered from outside.
    const int lock = lockFolder (pluginFolder);
    if (lock < 0)
        return; // no plug-in folder, or an install into it is under way and recovers for itself
    recoverAll (pluginFolder);
    ::close (lock);
}

} // namespace dedivu_updater
