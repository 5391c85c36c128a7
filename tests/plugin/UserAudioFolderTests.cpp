// The user-audio folder: per user and private, under the runtime or cache folder of the
// environment; a plain file in its place gives way; one that cannot be made is reported.
#include "LogCapture.h"
#include "ScopedEnvironment.h"
#include "plugin/webview/PageResources.h"
#include "plugin/webview/UserAudioFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace revura::test
{
namespace
{
// lstat reads the path itself without following a link. Only the permission bits are kept, and a
// missing path gives 0, which never equals 0700.
unsigned modeOf (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? static_cast<unsigned> (info.st_mode & 07777) : 0u;
}

struct UserAudioFolderTest : ::testing::Test
{
    UserAudioFolderTest() { temp.createDirectory(); }
    ~UserAudioFolderTest() override { temp.deleteRecursively(); }

    juce::File temp = juce::File::createTempFile ("user-audio-test");
    ScopedEnvironment environment;
};

TEST_F (UserAudioFolderTest, lies_under_the_runtime_folder_else_the_cache_folder_else_home_cache)
{
    // One environment setup and the base folder expected under the temp folder.
    // "revura/user-audio" is appended to that base.
    struct Case
    {
        const char* what;
        std::optional<std::string> runtime, cache;
        const char* expectedBase;
    };
    const std::vector<Case> cases {
        { "runtime folder", "run", "cache", "run" },
        { "cache folder without a runtime folder", std::nullopt, "cache", "cache" },
        { "relative runtime folder", "relative/run", "cache", "cache" },
        { "neither", std::nullopt, std::nullopt, "home/.cache" },
    };
    environment.set ("HOME", temp.getChildFile ("home").getFullPathName().toStdString());
    for (const auto& c : cases)
    {
        // Makes configured paths absolute under temp. Unset values and paths starting with
        // "relative" pass through unchanged.
        const auto absolute = [&] (const std::optional<std::string>& path) -> std::optional<std::string> {
            if (! path || path->starts_with ("relative"))
                return path;
            return temp.getChildFile (*path).getFullPathName().toStdString();
        };
        // Each set adds an entry to the restore list, and the fixture's ScopedEnvironment undoes
        // them all after the test.
        environment.set ("XDG_RUNTIME_DIR", absolute (c.runtime));
        environment.set ("XDG_CACHE_HOME", absolute (c.cache));
        const auto expected = temp.getChildFile (c.expectedBase).getChildFile ("revura/user-audio");
        EXPECT_EQ (userAudioFolderLocation(), expected) << c.what;

        const auto made = makeUserAudioFolder();
        ASSERT_TRUE (std::holds_alternative<juce::File> (made)) << c.what << ": " << std::get<std::string> (made);
        EXPECT_EQ (std::get<juce::File> (made), expected) << c.what;
        EXPECT_EQ (modeOf (expected), 0700u) << c.what;
        // The program's folder above user-audio must be private too, not only the folder itself.
        EXPECT_EQ (modeOf (expected.getParentDirectory()), 0700u) << c.what;
    }
}

TEST_F (UserAudioFolderTest, a_plain_file_or_a_link_in_its_place_gives_way_and_a_loose_mode_is_tightened)
{
    environment.set ("XDG_RUNTIME_DIR", temp.getFullPathName().toStdString());
    const auto folder = temp.getChildFile ("revura/user-audio");
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());

    // A plain file sits where the folder belongs. userAudioDirectory must replace it with a
    // directory of mode 0700.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    EXPECT_TRUE (userAudioDirectory().isDirectory());
    EXPECT_EQ (modeOf (folder), 0700u);

    ASSERT_TRUE (folder.deleteRecursively());
    const auto elsewhere = temp.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // A symbolic link in the folder's place must be replaced by a real directory, not followed
    // into elsewhere.
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder, true));
    EXPECT_TRUE (std::holds_alternative<juce::File> (makeUserAudioFolder()));
    EXPECT_FALSE (folder.isSymbolicLink());
    EXPECT_TRUE (folder.isDirectory());

    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    // An existing folder with mode 0777 is tightened back to 0700.
    EXPECT_TRUE (std::holds_alternative<juce::File> (makeUserAudioFolder()));
    EXPECT_EQ (modeOf (folder), 0700u);

    const auto file = folder.getChildFile ("take.wav");
    ASSERT_TRUE (file.replaceWithText ("RIFF"));
    // Files saved inside are narrowed to owner read and write only.
    EXPECT_TRUE (makeUserAudioFilePrivate (file));
    EXPECT_EQ (modeOf (file), 0600u);
}

TEST_F (UserAudioFolderTest, a_folder_that_cannot_be_made_is_reported)
{
    environment.set ("XDG_RUNTIME_DIR", temp.getFullPathName().toStdString());
    const auto blocker = temp.getChildFile ("revura");
    // A plain file at the parent "revura" blocks creation. Unlike the folder's own place, it is
    // not cleared.
    ASSERT_TRUE (blocker.replaceWithText ("a plain file where the program's folder belongs"));

    const auto made = makeUserAudioFolder();
    ASSERT_TRUE (std::holds_alternative<std::string> (made));
    // The error names the blocking path and the system's reason.
    EXPECT_EQ (std::get<std::string> (made), "Failed to create the user audio folder: " + blocker.getFullPathName().toStdString() + " (Not a directory)");

    const auto mark = LogCapture::get().mark();
    // userAudioDirectory returns no error text, so the failure is checked through the log instead.
    userAudioDirectory();
    EXPECT_NE (LogCapture::get().since (mark).find ("[error] Failed to create the user audio folder: "), std::string::npos);
    EXPECT_TRUE (blocker.existsAsFile()) << "only the user-audio folder's own place is cleared";
}

} // namespace
} // namespace revura::test
