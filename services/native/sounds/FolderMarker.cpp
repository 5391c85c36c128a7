/*
 * Decides whether a folder can serve as the sounds folder of a folder id, and claims a folder by
 * writing that id into folder/.revura/id. probeFolderUsable checks four things in order. A path
 * that exists must be a directory. The folder's own marker, if present, must hold the id. No
 * ancestor may carry a marker. Lastly, the folder, or for a missing folder its nearest existing
 * ancestor, must allow a temporary file to be created. ensureFolderMarker writes a marker only
 * when none is present, and writeFolderMarker turns any I/O failure into a NativeError.
 */
#include "services/native/sounds/FolderMarker.h"

#include "services/native/NativeError.h"
#include "revura/files/ReadWholeFile.h"
#include "services/native/Utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>

namespace revura::services::sounds
{
namespace fs = std::filesystem;

namespace
{
// Builds six characters, each drawn uniformly from the 62-character alphabet. Each thread seeds
// its own generator once, so concurrent probes share no generator state.
std::string randomSuffix()
{
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator { std::random_device {}() };
    std::uniform_int_distribution<std::size_t> pick (0, alphabet.size() - 1);
    std::string suffix;
    for (int i = 0; i < 6; ++i)
        suffix += alphabet[pick (generator)];
    return suffix;
}

// Creating a file is the only reliable test of writability (permissions, read-only mounts, ACLs).
bool canCreateTemporaryFile (const fs::path& folder)
{
    // Up to eight names are tried. Only EEXIST, a name collision, leads to another try; any other
    // open failure means the folder is not writable.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto candidate = folder / (".tmp" + randomSuffix());
        // With O_EXCL the call fails rather than open an existing file, so the unlink below
        // removes only the file this call created.
        const int fd = ::open (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            ::close (fd);
            ::unlink (candidate.c_str());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Errors such as a denied permission count as "not a file".
bool isFile (const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file (path, error);
}

// Returns none both for a path that does not exist and for one whose status cannot be read;
// callers treat the two alike.
std::optional<fs::file_status> statusOf (const fs::path& path)
{
    std::error_code error;
    const auto status = fs::status (path, error);
    if (error || ! fs::exists (status))
        return std::nullopt;
    return status;
}

bool hasMarkedAncestor (const fs::path& folder)
{
    // Starts at the parent, so the folder's own marker is not counted here. The loop stops at the
    // root, whose parent_path is itself, or when a relative path runs out.
    for (auto ancestor = folder.parent_path(); ! ancestor.empty(); ancestor = ancestor.parent_path())
    {
        if (isFile (markerFile (ancestor)))
            return true;
        if (ancestor == ancestor.parent_path())
            break;
    }
    return false;
}

std::optional<fs::path> nearestExisting (const fs::path& folder)
{
    // Example: when /home/u/Documents/Revura is missing but /home/u/Documents exists, the result
    // is /home/u/Documents. An existing folder returns itself.
    for (auto candidate = folder; ! candidate.empty(); candidate = candidate.parent_path())
    {
        if (statusOf (candidate))
            return candidate;
        if (candidate == candidate.parent_path())
            break;
    }
    return std::nullopt;
}

[[noreturn]] void failProvisioning (const fs::path& folder, const std::error_code& error)
{
    throw NativeError ("io error provisioning " + folder.string() + ": " + error.message());
}
} // namespace

fs::path markerFile (const fs::path& folder)
{
    return folder / ".revura" / "id";
}

ProbeResult probeFolderUsable (const fs::path& folder, std::string_view folderId)
{
    // A path that exists but is not a directory is refused. A missing one goes on to the ancestor
    // checks.
    if (const auto status = statusOf (folder); status && ! fs::is_directory (*status))
        return ProbeResult::Unusable;

    // The folder's own marker decides before any ancestor is looked at.
    if (const auto marker = markerFile (folder); isFile (marker))
    {
        std::error_code error;
        const auto content = files::readWholeFile (marker, error);
        if (error || ! utf8::isValid (content))
            return ProbeResult::Unusable;
        // Trimming lets a marker ending in a newline still match its id.
        if (utf8::trimWhiteSpace (content) != folderId)
            return ProbeResult::MarkedForOtherFolderId;
        return canCreateTemporaryFile (folder) ? ProbeResult::Usable : ProbeResult::Unusable;
    }

    // An unmarked folder below a marked one would lie inside another sounds folder.
    if (hasMarkedAncestor (folder))
        return ProbeResult::MarkerInAncestor;

    const auto existing = nearestExisting (folder);
    // The nearest existing path must be a directory. For example, a regular file somewhere along
    // the path makes the folder unusable.
    if (! existing || ! fs::is_directory (*statusOf (*existing)))
        return ProbeResult::Unusable;
    return canCreateTemporaryFile (*existing) ? ProbeResult::Usable : ProbeResult::Unusable;
}

fs::path ensureFolderMarker (const fs::path& folder, std::string_view folderId)
{
    // The marker's content is not checked here; locateRevuraFolder probes a folder before calling
    // this.
    if (isFile (markerFile (folder)))
        return folder;
    return writeFolderMarker (folder, folderId);
}

fs::path writeFolderMarker (const fs::path& folder, std::string_view folderId)
{
    std::error_code error;
    // Creates the folder itself and any missing parents along with .revura.
    fs::create_directories (folder / ".revura", error);
    if (error)
        failProvisioning (folder, error);

    const auto marker = markerFile (folder);
    // O_TRUNC stops a longer earlier id from leaving trailing bytes behind the new one.
    const int fd = ::open (marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        failProvisioning (folder, std::error_code (errno, std::generic_category()));

    std::size_t written = 0;
    // Loops because write may accept fewer bytes than asked. EINTR retries the same range.
    while (written < folderId.size())
    {
        const auto result = ::write (fd, folderId.data() + written, folderId.size() - written);
        if (result < 0)
        {
            if (errno == EINTR)
                continue;
            // errno is captured before close, which may overwrite it.
            const std::error_code writeError (errno, std::generic_category());
            ::close (fd);
            failProvisioning (folder, writeError);
        }
        written += static_cast<std::size_t> (result);
    }
    // A failure reported by close is treated as a provisioning failure too.
    if (::close (fd) != 0)
        failProvisioning (folder, std::error_code (errno, std::generic_category()));
    return folder;
}

} // namespace revura::services::sounds
