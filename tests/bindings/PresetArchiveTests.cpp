// Preset archives from a server, unpacked into real folders: hostile names, kinds and sizes are
// refused before anything is written, and a previous install survives every failure.
#include "CraftedZip.h"
#include "TemporaryFolder.h"

#include "bindings/PresetArchive.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace revura
{
namespace
{
using test::CraftedZipEntry;

// Each test gets a fresh temporary folder with an existing install, presets/4f1c/old.fxp, and the
// archive file beside it, so any test can check that a failed extraction left the previous install
// untouched.
struct PresetArchive : ::testing::Test
{
    PresetArchive()
    {
        // EXPECT rather than ASSERT, since a constructor cannot return early; a failure here still
        // marks the test failed.
        EXPECT_TRUE (target.createDirectory());
        EXPECT_TRUE (target.getChildFile ("old.fxp").replaceWithText ("previous install"));
    }

    // Writes the bytes as the archive file, replacing any earlier attempt in the same test, then
    // extracts into target. The archive stays on disk, which is why contents() lists it.
    juce::Result extract (const std::string& bytes)
    {
        EXPECT_TRUE (archive.replaceWithData (bytes.data(), bytes.size()));
        return bindings::extractZip (archive, target);
    }

    /** Everything below the temporary folder, as paths relative to it. */
    std::vector<std::string> contents() const
    {
        std::vector<std::string> found;
        // Walks the whole temporary folder, not just target, so files written beside or above the
        // install folder are caught too. The sort keeps the comparison independent of directory
        // order.
        for (const auto& item : std::filesystem::recursive_directory_iterator (folder.getFile().getFullPathName().toStdString()))
            found.push_back (item.path().lexically_relative (folder.getFile().getFullPathName().toStdString()).generic_string());
        std::sort (found.begin(), found.end());
        return found;
    }

    test::TemporaryFolder folder;
    juce::File archive = folder.getFile().getChildFile ("presets/4f1c.zip");
    juce::File target = folder.getFile().getChildFile ("presets/4f1c");
};

struct RefusedCase
{
    std::string what;
    std::vector<CraftedZipEntry> entries;
};

class RefusedArchives : public PresetArchive, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P (RefusedArchives, are_refused_before_anything_is_written_and_keep_the_previous_install)
{
    auto entries = GetParam().entries;
    // A harmless entry goes first, so an extractor that wrote entries as it went would leave
    // first.fxp behind. The expected contents therefore prove that every check runs before any
    // write.
    entries.insert (entries.begin(), CraftedZipEntry { "first.fxp", "written first if anything is" });

    EXPECT_TRUE (extract (test::craftZip (entries)).failed());
    // Only the four paths the fixture made may exist: no escaped file and no staging folder, with
    // the install still holding only old.fxp.
    EXPECT_EQ (contents(), (std::vector<std::string> { "presets", "presets/4f1c", "presets/4f1c.zip", "presets/4f1c/old.fxp" }));
    EXPECT_EQ (target.getChildFile ("old.fxp").loadFileAsString(), "previous install");
    // Checks that no file with the ~revura- prefix used by the tilde cases landed in the working
    // directory, outside the temporary folder.
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory().findChildFiles (juce::File::findFiles, false, "~revura-*").size(), 0);
}

// A mebibyte of NUL bytes compresses to very little yet far exceeds the 10 bytes its entry claims.
// Five claimed sizes of 250 MiB each stay below the single 300 MiB that is refused, so that case
// aims at their total of 1,250 MiB.
const auto megabyte = std::string (1 << 20, '\0');
constexpr std::uint32_t mebibytes = 1 << 20;

// Entries give, as used here, a name, content, whether it is compressed, a Unix mode whose type
// bits choose the kind (link, character or block device, pipe, folder, regular file), a claimed
// size and flags.
INSTANTIATE_TEST_SUITE_P (PresetArchives, RefusedArchives, ::testing::Values (
    RefusedCase { "home folder", { { "~revura-escape.fxp", "x" } } },
    RefusedCase { "home folder on the way", { { "pack/~revura-user/a.fxp", "x" } } },
    RefusedCase { "absolute", { { "/tmp/revura-escape.fxp", "x" } } },
    RefusedCase { "drive", { { "C:\\revura-escape.fxp", "x" } } },
    RefusedCase { "climbing", { { "../revura-escape.fxp", "x" } } },
    RefusedCase { "climbing with backslashes", { { "pack\\..\\..\\revura-escape.fxp", "x" } } },
    RefusedCase { "not UTF-8", { { "\xff\xfe.fxp", "x" } } },
    RefusedCase { "UTF-8 cut short", { { "a\xc3", "x" } } },
    RefusedCase { "overlong UTF-8", { { "\xc0\xaf.fxp", "x" } } },
    RefusedCase { "NUL in the name", { { std::string ("a\0b.fxp", 7), "x" } } },
    RefusedCase { "symbolic link", { { "link.fxp", "/etc/passwd", false, 0120777 } } },
    RefusedCase { "character device", { { "tty.fxp", "", false, 0020644 } } },
    RefusedCase { "block device", { { "disk.fxp", "", false, 0060644 } } },
    RefusedCase { "pipe", { { "pipe.fxp", "", false, 0010644 } } },
    RefusedCase { "encrypted", { { "secret.fxp", "x", true, 0100644, std::nullopt, 0x0801 } } },
    RefusedCase { "more than it claims", { { "bomb.fxp", megabyte, true, 0100644, 10 } } },
    RefusedCase { "stored, more than it claims", { { "bomb.fxp", megabyte, false, 0100644, 10 } } },
    RefusedCase { "less than it claims", { { "short.fxp", "abc", true, 0100644, 100 } } },
    RefusedCase { "one entry too big", { { "big.fxp", "x", true, 0100644, 300 * mebibytes } } },
    RefusedCase { "too big together", { { "a.fxp", "x", true, 0100644, 250 * mebibytes }, { "b.fxp", "x", true, 0100644, 250 * mebibytes },
                                         { "c.fxp", "x", true, 0100644, 250 * mebibytes }, { "d.fxp", "x", true, 0100644, 250 * mebibytes },
                                         { "e.fxp", "x", true, 0100644, 250 * mebibytes } } }),
    [] (const auto& test) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes an underscore: "UTF-8 cut short" becomes "UTF_8_cut_short".
        auto name = test.param.what;
        std::replace_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum (static_cast<unsigned char> (c)); }, '_');
        return name;
    });

TEST_F (PresetArchive, too_many_entries_are_refused)
{
    std::vector<CraftedZipEntry> entries;
    // Indices 0 through 10000 make 10,001 entries, one more than 10,000. The install must still
    // hold only old.fxp.
    for (int index = 0; index <= 10000; ++index)
        entries.push_back ({ std::to_string (index) + ".fxp", "", false });
    EXPECT_TRUE (extract (test::craftZip (entries)).failed());
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (PresetArchive, files_that_are_no_complete_archive_are_refused)
{
    const auto whole = test::craftZip ({ { "a.fxp", "content" } });
    // The cases are an error-page body, the archive without its last byte, the first half of it,
    // and zero bytes. Each must fail and leave old.fxp as it was.
    for (const auto& bytes : { std::string ("an error page"), whole.substr (0, whole.size() - 1), whole.substr (0, whole.size() / 2), std::string() })
    {
        EXPECT_TRUE (extract (bytes).failed()) << bytes.size();
        EXPECT_EQ (target.getChildFile ("old.fxp").loadFileAsString(), "previous install");
    }
    EXPECT_TRUE (bindings::extractZip (archive.getSiblingFile ("missing.zip"), target).failed());
}

TEST_F (PresetArchive, a_complete_archive_replaces_the_previous_install_flat)
{
    // Paths flatten to their last part, so pack/sub/a.fxp and other/a.fxp both become a.fxp and
    // the later one wins. The folder entry and the dot-named file are not written, and old.fxp is
    // gone because the whole install is replaced.
    ASSERT_TRUE (extract (test::craftZip ({ { "pack/", "", false, 0040755 },
                                            { "pack/sub/a.fxp", "first a" },
                                            { "pack/.hidden", "hidden" },
                                            { "b~tilde.fxp", "stored", false },
                                            { "other/a.fxp", "second a" } }))
                     .wasOk());
    EXPECT_EQ (contents(), (std::vector<std::string> { "presets", "presets/4f1c", "presets/4f1c.zip", "presets/4f1c/a.fxp", "presets/4f1c/b~tilde.fxp" }));
    EXPECT_EQ (target.getChildFile ("a.fxp").loadFileAsString(), "second a");
    // A tilde inside a name is kept; only a path part that starts with one is refused.
    EXPECT_EQ (target.getChildFile ("b~tilde.fxp").loadFileAsString(), "stored");
}

TEST_F (PresetArchive, a_plain_file_where_the_folder_goes_is_replaced)
{
    // A plain file takes the install folder's path, and extraction must replace it with the
    // folder.
    ASSERT_TRUE (target.deleteRecursively());
    ASSERT_TRUE (target.replaceWithText ("an old single-file preset"));
    ASSERT_TRUE (extract (test::craftZip ({ { "a.fxp", "new" } })).wasOk());
    EXPECT_EQ (target.getChildFile ("a.fxp").loadFileAsString(), "new");
}

} // namespace
} // namespace revura
