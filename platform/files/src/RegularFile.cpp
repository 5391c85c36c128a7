/*
 * Opens regular files without blocking and reads them by offset. The constructor stats the path,
 * opens it with O_NONBLOCK and O_NOCTTY, then fstats the descriptor and records its size. readAt
 * clamps every pread to that size, readContent fills a buffer of that size in 1 MiB chunks through
 * readAt, and readRegularFile chains the two after a size check. Errors travel in a
 * std::error_code, never as exceptions.
 */
#include "revura/files/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace revura::files
{
namespace
{
// Turns the errno of the call that just failed into an error code, so it must run before anything
// else can change errno.
std::error_code systemError()
{
    return { errno, std::generic_category() };
}
} // namespace

RegularFile::RegularFile (const std::filesystem::path& path, std::error_code& error)
{
    error.clear();
    struct stat status {};
    if (::stat (path.c_str(), &status) != 0)
    {
        error = systemError();
        return;
    }
    if (! S_ISREG (status.st_mode))
    {
        error = std::make_error_code (std::errc::invalid_argument);
        return;
    }

    const int opened = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0)
    {
        error = systemError();
        return;
    }

    // The path may have been replaced by something else between the two looks.
    if (::fstat (opened, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        error = S_ISREG (status.st_mode) ? systemError() : std::make_error_code (std::errc::invalid_argument);
        ::close (opened);
        return;
    }
    descriptor = opened;
    bytes = static_cast<std::uint64_t> (status.st_size);
}

RegularFile::~RegularFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

RegularFile::RegularFile (RegularFile&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1)),
      bytes (std::exchange (other.bytes, 0))
{
}

RegularFile& RegularFile::operator= (RegularFile&& other) noexcept
{
    // Self-assignment is skipped; otherwise the descriptor would be closed and then taken back
    // from itself, leaving this object holding a closed one.
    if (this != &other)
    {
        if (descriptor >= 0)
            ::close (descriptor);
        descriptor = std::exchange (other.descriptor, -1);
        bytes = std::exchange (other.bytes, 0);
    }
    return *this;
}

std::ptrdiff_t RegularFile::readAt (void* destination, std::size_t count, std::uint64_t offset, std::error_code& error) const
{
    error.clear();
    if (descriptor < 0)
    {
        error = std::make_error_code (std::errc::bad_file_descriptor);
        return -1;
    }
    // Reading at or past the opened size reports end of file, even if the file has grown since.
    if (offset >= bytes)
        return 0;

    // Clamped to what remains of the opened size: with bytes 100, offset 90 and count 50, at most
    // 10 bytes are asked for.
    const auto wanted = static_cast<std::size_t> (std::min<std::uint64_t> (count, bytes - offset));
    while (true)
    {
        // pread reads at the given offset without moving the descriptor's position; an EINTR
        // repeats the same request.
        const auto done = ::pread (descriptor, destination, wanted, static_cast<off_t> (offset));
        if (done >= 0)
            return done;
        if (errno != EINTR)
        {
            error = systemError();
            return -1;
        }
    }
}

std::vector<std::uint8_t> readContent (const RegularFile& file, std::error_code& error, std::stop_token stop)
{
    constexpr std::size_t chunkBytes = std::size_t { 1 } << 20;

    error.clear();
    // Sized to the opened size up front; a file that has shrunk is trimmed by the resize below.
    std::vector<std::uint8_t> content (static_cast<std::size_t> (file.size()));
    std::size_t filled = 0;
    while (filled < content.size())
    {
        if (stop.stop_requested())
        {
            error = std::make_error_code (std::errc::operation_canceled);
            return {};
        }
        // Example: a 2.5 MiB file is read as 1 MiB, 1 MiB and 0.5 MiB, with the stop token checked
        // before each chunk.
        const auto done = file.readAt (content.data() + filled, std::min (chunkBytes, content.size() - filled), filled, error);
        if (done < 0)
            return {};
        if (done == 0)
            break; // the file shrank since it was opened
        filled += static_cast<std::size_t> (done);
    }
    content.resize (filled);
    return content;
}

std::vector<std::uint8_t> readRegularFile (const std::filesystem::path& path, std::uint64_t maxBytes, std::error_code& error, std::stop_token stop)
{
    const RegularFile file (path, error);
    if (error)
        return {};
    if (file.size() > maxBytes)
    {
        error = std::make_error_code (std::errc::file_too_large);
        return {};
    }
    return readContent (file, error, std::move (stop));
}

} // namespace revura::files
