/*
 * Tests writeLogArchive, which zips every file of a log folder into one archive under a named
 * entry folder and can be cancelled through a std::stop_token. The fixture builds a temporary
 * folder holding a logs folder with a large current log and one rotated log. The destructor
 * deletes the whole temporary folder, archive included.
 */
#include "bindings/LogArchive.h"

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

namespace revura::bindings
{
namespace
{
struct LogArchiveTest : ::testing::Test
{
    LogArchiveTest()
    {
        logs.createDirectory();
        // 10000 repeats of an 18-byte line make a 180,000-byte entry, so the content check covers
        // more than a trivial file.
        logs.getChildFile ("revura.log").replaceWithText (juce::String::repeatedString ("a line of the log\n", 10000));
        logs.getChildFile ("revura.1.log").replaceWithText ("older lines\n");
    }

    ~LogArchiveTest() override { folder.deleteRecursively(); }

    juce::File folder = test::makeTemporaryFolder();
    juce::File logs = folder.getChildFile ("logs");
    juce::File archive = folder.getChildFile ("logs.zip");
};

TEST_F (LogArchiveTest, writes_every_log_under_the_entry_folder)
{
    ASSERT_TRUE (writeLogArchive (logs, archive, "support"));

    juce::ZipFile zip (archive);
    ASSERT_EQ (zip.getNumEntries(), 2);
    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);
    // The order of entries in the zip is not relied on; a case-sensitive sort makes the comparison
    // order-independent.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "support/revura.1.log", "support/revura.log" }));

    std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (zip.getIndexOfFileName ("support/revura.log")));
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->readEntireStreamAsString(), logs.getChildFile ("revura.log").loadFileAsString());
}

// The archive is a pool job: when the plug-in goes, it ends early and leaves no partial file.
TEST_F (LogArchiveTest, a_stop_request_ends_the_archive_and_leaves_no_file)
{
    std::stop_source stop;
    // Stopping before the call removes any dependence on timing: the function must report failure
    // and leave no archive at all.
    stop.request_stop();

    EXPECT_FALSE (writeLogArchive (logs, archive, "support", stop.get_token()));
    EXPECT_FALSE (archive.exists());
}
} // namespace
} // namespace revura::bindings
