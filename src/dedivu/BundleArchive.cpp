/*
 * Unpacks a plug-in installer archive with libarchive into a staging folder, then swaps the
 * resulting bundles into the plug-in folder. unpack reads one entry at a time. It refuses names
 * outside a top-level .vst3 folder, links, special files and anything beyond ArchiveLimits, and it
 * collects the set of top-level bundle names. writeFile streams each regular file's data blocks
 * into a newly created file and counts bytes as it goes. install_bundle_archive creates the
 * plug-in folder and opens InstallStaging. It then unpacks, records the moves, exchanges them
 * through exchange_bundles and commits, calling checkpoint between steps.
 */
#include "src/dedivu/BundleArchive.h"

#include "services/native/ArchiveEntryName.h"
#include "src/dedivu/BundleExchange.h"
#include "src/dedivu/InstallStaging.h"
#include "src/dedivu/UpdateTasks.h"
#include "src/dedivu/UpdaterError.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>

namespace dedivu_updater
{
namespace
{
namespace fs = std::filesystem;

// A deleter for unique_ptr, so the reader is freed on every exit, thrown refusals included.
struct ArchiveCloser
{
    void operator() (archive* reader) const noexcept { archive_read_free (reader); }
};

// Closes the file when the scope ends, also when refuse throws partway through writing. A negative
// descriptor has nothing to close.
struct OwnedDescriptor
{
    int descriptor;
    ~OwnedDescriptor()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }
};

[[noreturn]] void refuse (const std::string& name, const std::string& reason)
{
    throw UpdaterError ("installer archive entry refused: \"" + name + "\": " + reason);
}

/** The entry's name as a relative path inside one top-level bundle folder, or a refusal. */
fs::path checkedName (const char* raw)
{
    // A null pathname becomes an empty string, which archiveEntryNameFault then checks like any
    // other name.
    const std::string name = raw == nullptr ? std::string() : std::string (raw);
    if (const auto fault = revura::services::archiveEntryNameFault (name))
        refuse (name, std::string (*fault));
    // lexically_normal folds "." steps and repeated separators. A trailing separator leaves an
    // empty filename, which the next line strips.
    auto relative = fs::path (name).lexically_normal();
    if (! relative.empty() && relative.filename().empty())
        relative = relative.parent_path(); // "Foo.vst3/" names the folder itself
    // Example: "Foo.vst3/Contents/x" has top "Foo.vst3". The length test refuses a bare ".vst3".
    const auto top = relative.begin()->string();
    if (top.size() <= 5 || ! top.ends_with (".vst3"))
        refuse (name, "outside a .vst3 bundle");
    return relative;
}

void throwIfStopped (const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw TaskCancelled {};
}

/** Refuses a file entry that is sparse or whose stated size alone is beyond the limits, before any of
    it is written. */
void checkBeforeWriting (archive_entry* entry, const std::string& name, std::uint64_t total, const ArchiveLimits& limits)
{
    // Sparse entries hold a little data that unpacks into a file of any size with holes where the
    // data is not (or into a file shorter than it claims, when written without its holes): a
    // plug-in bundle never needs one.
    if (archive_entry_sparse_count (entry) > 0)
        refuse (name, "sparse file");
    // Without a stated size, only the running counts in writeFile limit the entry.
    if (! archive_entry_size_is_set (entry))
        return;
    const auto size = archive_entry_size (entry);
    // The room left is maxTotalBytes minus total, and min keeps that subtraction from wrapping.
    // Example: with total at 1.5 GiB and a 2 GiB limit, the entry may state at most 0.5 GiB.
    if (size < 0 || static_cast<std::uint64_t> (size) > limits.maxEntryBytes || static_cast<std::uint64_t> (size) > limits.maxTotalBytes - std::min (total, limits.maxTotalBytes))
        refuse (name, "larger than the install allows");
}

void writeFile (archive* reader, archive_entry* entry, const fs::path& target, const std::string& name, std::uint64_t& total,
                const ArchiveLimits& limits, const std::stop_token& stop)
{
    checkBeforeWriting (entry, name, total, limits);
    const auto mode = archive_entry_perm (entry);
    // The archive's permissions are cut to at most 0755 and always gain owner read/write; for
    // example, 0444 becomes 0644. O_EXCL and O_NOFOLLOW refuse an existing file or link at the
    // target, so a repeated entry name is refused.
    const OwnedDescriptor file { ::open (target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode & 0755) | 0600) };
    if (file.descriptor < 0)
        refuse (name, std::string ("cannot be written: ") + std::strerror (errno));

    std::uint64_t written = 0;
    for (;;)
    {
        throwIfStopped (stop);
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        // libarchive hands the data in blocks, each with its offset in the file.
        const auto result = archive_read_data_block (reader, &block, &size, &offset);
        if (result == ARCHIVE_EOF)
            break;
        // Warnings are tolerated; only worse results stop the install.
        if (result < ARCHIVE_WARN)
            throw UpdaterError (std::string ("unable to read installer archive: ") + archive_error_string (reader));
        // Each block must start where the previous one ended. Example: with 4096 bytes written, a
        // block at offset 8192 leaves a hole and is refused.
        if (offset < 0 || static_cast<std::uint64_t> (offset) != written)
            refuse (name, "sparse file"); // data that leaves a hole before it
        written += size;
        total += size;
        // The limits are checked before this block is written, so a block that crosses them never
        // reaches the disk.
        if (written > limits.maxEntryBytes || total > limits.maxTotalBytes)
            refuse (name, "larger than the install allows");
        const auto* bytes = static_cast<const char*> (block);
        // Loops because write may accept fewer bytes than asked.
        for (std::size_t done = 0; done < size;)
        {
            const auto put = ::write (file.descriptor, bytes + done, size - done);
            if (put < 0)
                refuse (name, std::string ("cannot be written: ") + std::strerror (errno));
            done += static_cast<std::size_t> (put);
        }
    }
    // Catches an entry that delivers less data than its header stated.
    if (archive_entry_size_is_set (entry) && written != static_cast<std::uint64_t> (archive_entry_size (entry)))
        refuse (name, "holds less data than its size states");
}

std::set<std::string> unpack (const fs::path& archivePath, const fs::path& staging, const ArchiveLimits& limits, const std::stop_token& stop)
{
    std::unique_ptr<archive, ArchiveCloser> reader (archive_read_new());
    if (reader == nullptr)
        throw UpdaterError ("unable to read installer archive");
    // Gzip compression with tar, GNU tar or zip formats. Anything else fails to open or to read
    // its headers.
    archive_read_support_filter_gzip (reader.get());
    archive_read_support_format_tar (reader.get());
    archive_read_support_format_gnutar (reader.get());
    archive_read_support_format_zip (reader.get());
    // Reads the file in 64 KiB blocks.
    if (archive_read_open_filename (reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK)
        throw UpdaterError (std::string ("unable to read installer archive: ") + archive_error_string (reader.get()));

    std::set<std::string> bundles;
    std::uint64_t entries = 0, total = 0;
    for (;;)
    {
        throwIfStopped (stop);
        archive_entry* entry = nullptr;
        const auto result = archive_read_next_header (reader.get(), &entry);
        if (result == ARCHIVE_EOF)
            break;
        if (result < ARCHIVE_WARN)
            throw UpdaterError (std::string ("unable to read installer archive: ") + archive_error_string (reader.get()));
        // Every entry counts, folders included, and it is counted before its name is checked.
        if (++entries > limits.maxEntries)
            throw UpdaterError ("installer archive has more than " + std::to_string (limits.maxEntries) + " entries");

        const char* rawName = archive_entry_pathname (entry);
        const auto name = rawName == nullptr ? std::string() : std::string (rawName);
        const auto relative = checkedName (rawName);
        // A hard link is refused whatever file type it reports.
        if (archive_entry_hardlink (entry) != nullptr)
            refuse (name, "hard link");
        const auto type = archive_entry_filetype (entry);
        const auto target = staging / relative;
        // Each accepted entry adds its bundle name, so a bundle made of nothing but a folder entry
        // still counts.
        bundles.insert (relative.begin()->string());

        std::error_code error;
        if (type == AE_IFDIR)
        {
            fs::create_directories (target, error);
            if (error)
                refuse (name, "cannot be created: " + error.message());
        }
        else if (type == AE_IFREG)
        {
            // Example: an entry "Foo.vst3" that is a regular file is refused.
            if (relative == fs::path (relative.begin()->string()))
                refuse (name, "a file where the bundle folder belongs");
            fs::create_directories (target.parent_path(), error);
            if (error)
                refuse (name, "cannot be created: " + error.message());
            writeFile (reader.get(), entry, target, name, total, limits, stop);
        }
        else
        {
            refuse (name, type == AE_IFLNK ? "symbolic link" : "not a file or folder");
        }
    }
    // An archive with no entries at all ends here.
    if (bundles.empty())
        throw UpdaterError ("installer archive holds no plug-in bundle");
    return bundles;
}

} // namespace

std::vector<fs::path> install_bundle_archive (const fs::path& archivePath, const fs::path& pluginFolder, std::stop_token stop,
                                              const ArchiveLimits& limits, const std::function<void()>& checkpoint)
{
    const auto reached = [&checkpoint] {
        if (checkpoint)
            checkpoint();
    };
    std::error_code error;
    fs::create_directories (pluginFolder, error);
    if (error)
        throw UpdaterError ("unable to create " + pluginFolder.string() + ": " + error.message());

    // The staging folder is set up before the archive is read; as the header states, it first
    // finishes any interrupted install into this folder.
    InstallStaging staging (pluginFolder);
    reached();
    const auto bundles = unpack (archivePath, staging.path(), limits, stop);
    reached();
    // The last cancellation point. After it, the exchanges either all succeed or are put back by
    // exchange_bundles.
    throwIfStopped (stop);

    std::vector<BundleMove> moves;
    // Each bundle maps staging/Foo.vst3 to pluginFolder/Foo.vst3.
    for (const auto& bundle : bundles)
        moves.push_back ({ staging.path() / bundle, pluginFolder / bundle });
    // The moves are handed to the staging before the first rename.
    staging.beginExchanges (moves);
    reached();
    // Wraps exchange_bundle so that checkpoint runs after each single bundle is placed.
    exchange_bundles (moves, [&reached] (const BundleMove& move) {
        const auto placement = exchange_bundle (move);
        reached();
        return placement;
    });
    // Committed only after every exchange has succeeded. A throw from exchange_bundles skips this.
    staging.commit();
    reached();

    std::vector<fs::path> installed;
    for (const auto& move : moves)
        installed.push_back (move.installed);
    return installed;
}

} // namespace dedivu_updater
