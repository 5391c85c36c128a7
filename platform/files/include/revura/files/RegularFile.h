#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <system_error>
#include <vector>

namespace revura::files
{

/** A regular file opened for reading, for paths that come from outside (a page, a resource
    list).

    Only regular files are opened, and opening never waits: a FIFO would wait for a writer, and
    reading a device such as /dev/zero or a terminal never ends or waits for a user. The path is
    checked before it is opened (so no device is ever opened), opened with O_NONBLOCK, and
    checked again on the open descriptor, which no later change of the path can swap. Reads are
    at most as long as the file was when it was opened, so a file that grows meanwhile ends
    there.

    Errors: std::errc::invalid_argument for anything that is not a regular file; the system's
    cause otherwise (std::errc::no_such_file_or_directory for a missing file).

    Threads: any; one object is used by one thread at a time.
*/
class RegularFile
{
public:
    RegularFile() = default;
    RegularFile (const std::filesystem::path& path, std::error_code& error);
    ~RegularFile();

    RegularFile (RegularFile&& other) noexcept;
    RegularFile& operator= (RegularFile&& other) noexcept;
    RegularFile (const RegularFile&) = delete;
    RegularFile& operator= (const RegularFile&) = delete;

    bool isOpen() const noexcept { return descriptor >= 0; }

    /** The file's size when it was opened. */
    std::uint64_t size() const noexcept { return bytes; }

    /** Reads up to `count` bytes from `offset` (never beyond size()); the number read, 0 at the
        end, or -1 with error set. */
    std::ptrdiff_t readAt (void* destination, std::size_t count, std::uint64_t offset, std::error_code& error) const;

private:
    int descriptor = -1;
    std::uint64_t bytes = 0;
};

/** The whole content of an opened file: its first size() bytes, or fewer when it has shrunk
    since it was opened (what it still holds; no error). On failure empty, with error set. The
    file is read in chunks and `stop` is checked between them, so that whoever waits for the
    reading thread waits for one chunk at most; a stopped read fails with
    std::errc::operation_canceled.
*/
std::vector<std::uint8_t> readContent (const RegularFile& file, std::error_code& error, std::stop_token stop = {});

/** The whole content of a regular file of at most maxBytes (see RegularFile and readContent);
    on failure empty, with error set: std::errc::file_too_large for a larger file, which is then
    not read at all.
*/
std::vector<std::uint8_t> readRegularFile (const std::filesystem::path& path, std::uint64_t maxBytes, std::error_code& error,
                                           std::stop_token stop = {});

} // namespace revura::files
