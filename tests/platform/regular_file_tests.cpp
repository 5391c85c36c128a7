// Files named from outside are read only when they are regular files: a FIFO or a device is
// refused at once, without waiting on it, and a file above the cap is refused before a byte of
// it is read.
#include "ScopedTemporaryDirectory.h"

#include "revura/files/RegularFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>

namespace revura
{
namespace
{
namespace fs = std::filesystem;

std::string text (const std::vector<std::uint8_t>& bytes)
{
    return { bytes.begin(), bytes.end() };
}

struct RegularFiles : ::testing::Test
{
    fs::path file (const std::string& name, const std::string& content)
    {
        const auto path = folder.path() / name;
        std::ofstream (path, std::ios::binary) << content;
        return path;
    }

    test::ScopedTemporaryDirectory folder;
};

// Opening a FIFO for reading waits for a writer, and /dev/zero never ends: both must be refused
// before any read, or this test would hang.
TEST_F (RegularFiles, anything_but_a_regular_file_is_refused_without_waiting_on_it)
{
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    fs::create_directory (folder.path() / "folder");

    for (const auto& [path, expected] : { std::pair { fifo, std::errc::invalid_argument },
                                          std::pair { fs::path ("/dev/zero"), std::errc::invalid_argument },
                                          std::pair { folder.path() / "folder", std::errc::invalid_argument },
                                          std::pair { folder.path() / "missing", std::errc::no_such_file_or_directory } })
    {
        std::error_code error;
        const files::RegularFile opened (path, error);
        EXPECT_EQ (error, expected) << path;
        EXPECT_FALSE (opened.isOpen()) << path;

        EXPECT_EQ (text (files::readRegularFile (path, 1 << 20, error)), "") << path;
        EXPECT_EQ (error, expected) << path;
    }
}

TEST_F (RegularFiles, a_regular_file_is_read_whole_up_to_the_cap)
{
    const auto path = file ("sound.wav", "abcdef");
    std::error_code error;
    EXPECT_EQ (text (files::readRegularFile (path, 6, error)), "abcdef");
    EXPECT_FALSE (error);
    EXPECT_EQ (text (files::readRegularFile (path, 5, error)), "");
    EXPECT_EQ (error, std::errc::file_too_large);

    const files::RegularFile opened (path, error);
    ASSERT_TRUE (opened.isOpen());
    EXPECT_EQ (opened.size(), 6u);
    char bytes[8] {};
    EXPECT_EQ (opened.readAt (bytes, sizeof (bytes), 4, error), 2);
    EXPECT_EQ (std::string (bytes, 2), "ef");
    EXPECT_EQ (opened.readAt (bytes, sizeof (bytes), 6, error), 0);
}

// Read in chunks, so that a reader asked to stop does so before the next one.
TEST_F (RegularFiles, a_file_of_several_chunks_is_read_whole_unless_stopped)
{
    const auto path = file ("take.wav", "");
    const auto size = std::uint64_t { 3 } << 20 | 5;
    fs::resize_file (path, size);
    { std::ofstream (path, std::ios::in | std::ios::out | std::ios::binary).seekp (static_cast<std::streamoff> (size - 1)) << 'z'; }

    std::stop_source stop;
    std::error_code error;
    const auto content = files::readRegularFile (path, size, error, stop.get_token());
    EXPECT_FALSE (error);
    ASSERT_EQ (content.size(), size);
    EXPECT_EQ (content.back(), 'z');

    stop.request_stop();
    EXPECT_EQ (text (files::readRegularFile (path, size, error, stop.get_token())), "");
    EXPECT_EQ (error, std::errc::operation_canceled);
}

// The content is what the file holds when it is read, never past the size it had when it was
// opened: a file cut short meanwhile gives its shorter content, without error, and one that grew
// ends where it ended then.
TEST_F (RegularFiles, a_file_changed_after_opening_gives_what_it_holds_up_to_its_size_then)
{
    const auto path = file ("edited.wav", "abcdef");
    std::error_code error;
    const files::RegularFile opened (path, error);
    ASSERT_TRUE (opened.isOpen());

    fs::resize_file (path, 3);
    EXPECT_EQ (text (files::readContent (opened, error)), "abc");
    EXPECT_FALSE (error);

    std::ofstream (path, std::ios::app | std::ios::binary) << "DEFGHIJ";
    EXPECT_EQ (text (files::readContent (opened, error)), "abcDEF");
    EXPECT_FALSE (error);
}

// A sparse file of 1 GiB takes no room; reading it would take the whole memory.
TEST_F (RegularFiles, a_huge_file_is_refused_from_its_size_alone)
{
    const auto path = file ("huge.wav", "");
    fs::resize_file (path, std::uintmax_t { 1 } << 30);
    std::error_code error;
    EXPECT_EQ (text (files::readRegularFile (path, std::uint64_t { 128 } << 20, error)), "");
    EXPECT_EQ (error, std::errc::file_too_large);
}
} // namespace
} // namespace revura
