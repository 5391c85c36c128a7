/*
 * Reads a file through POSIX open and read in 8 KiB pieces until end of file, appending each piece
 * to one string; the errno of a failed open or read becomes the error, and a failed read drops
 * everything read so far.
 */
#include "revura/files/ReadWholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace revura::files
{

std::string readWholeFile (const std::filesystem::path& path, std::error_code& error)
{
    error.clear();
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error.assign (errno, std::generic_category());
        return {};
    }

    std::string content;
    char buffer[8192];
    while (true)
    {
        const auto count = ::read (fd, buffer, sizeof (buffer));
        if (count == 0)
            break;
        if (count < 0)
        {
            // A read interrupted by a signal is no failure and is simply repeated.
            if (errno == EINTR)
                continue;
            error.assign (errno, std::generic_category());
            content.clear();
            break;
        }
        content.append (buffer, static_cast<std::size_t> (count));
    }
    ::close (fd);
    return content;
}

} // namespace revura::files
