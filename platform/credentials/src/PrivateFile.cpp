/*
 * Writes the new bytes to a unique temporary file beside the target, syncs and closes it, then
 * renames it over the target. On any failure the temporary file is removed, and the first error is
 * returned.
 */
#include "revura/credentials/PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace revura::credentials
{
namespace
{
std::error_code lastError()
{
    return { errno, std::generic_category() };
}

std::error_code writeAll (int fd, std::string_view bytes)
{
    while (! bytes.empty())
    {
        // write may accept fewer bytes than asked, so the loop moves on by what was taken and
        // retries after EINTR.
        const auto written = ::write (fd, bytes.data(), bytes.size());
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes.remove_prefix (static_cast<std::size_t> (written));
    }

    return {};
}
} // namespace

std::error_code replacePrivateFile (const std::filesystem::path& target, std::string_view bytes)
{
    // mkstemp creates the file with mode 0600 whatever the umask says.
    auto pattern = target.string() + ".XXXXXX";
    // mkstemp rewrites the XXXXXX in pattern in place, so pattern then names the temporary file
    // for rename and unlink.
    const int fd = ::mkstemp (pattern.data());
    if (fd < 0)
        return lastError();

    auto error = writeAll (fd, bytes);
    // Syncing before the rename puts the new contents on disk before the target name points at
    // them.
    if (! error && ::fsync (fd) != 0)
        error = lastError();
    // close runs even after an earlier error so the descriptor is not leaked; its own failure is
    // reported only when nothing failed before.
    if (::close (fd) != 0 && ! error)
        error = lastError();
    if (! error && ::rename (pattern.c_str(), target.c_str()) != 0)
        error = lastError();

    if (error)
        ::unlink (pattern.c_str());

    return error;
}

} // namespace revura::credentials
