// Folder listings over real folders: they end on any tree and never grow past their limits.
#include "TemporaryFolder.h"

#include "bindings/FolderListing.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace revura
{
namespace
{
namespace fs = std::filesystem;

struct FolderListing : ::testing::Test
{
    FolderListing()
    {
        for (const auto* file : { "start/a/1.wav", "start/a/2.wav", "start/b/3.wav" })
            EXPECT_TRUE (folder.getFile().getChildFile (file).create().wasOk());
        // A loop of links that, followed naively, never ends.
        fs::create_directory_symlink (start, start / "a" / "loop");
        fs::create_directory_symlink (start / "b", start / "a" / "to-b");
    }

    test::TemporaryFolder folder;
    fs::path base = folder.getFile().getFullPathName().toStdString();
    fs::path start = base / "start";
};

TEST_F (FolderListing, a_listing_past_its_limit_fails)
{
    bindings::FolderListingOptions options;
    options.recursive = true;
    const auto whole = bindings::listFolder (base, start, options);
    ASSERT_FALSE (whole.isFailure());
    // a, b, loop, to-b, and each of the three files once, whether b is reached as b or as to-b
    EXPECT_EQ (whole.getValue()->size(), 7u);

    options.maxItems = whole.getValue()->size() - 1;
    const auto capped = bindings::listFolder (base, start, options);
    ASSERT_TRUE (capped.isFailure());
    EXPECT_EQ (capped.getError(), "too many entries");

    options.maxItems = 100;
    options.includeFiles = false;
    options.maxVisited = 3;
    EXPECT_TRUE (bindings::listFolder (base, start, options).isFailure());
}

TEST_F (FolderListing, a_stopped_walk_ends_early)
{
    std::stop_source source;
    bindings::FolderListingOptions options;
    options.recursive = true;
    options.stop = source.get_token();
    source.request_stop();
    const auto listing = bindings::listFolder (base, start, options);
    ASSERT_TRUE (listing.isFailure());
    EXPECT_EQ (listing.getError(), "stopped");
}

TEST_F (FolderListing, a_start_that_is_no_folder_lists_nothing)
{
    for (const auto& missing : { start / "a" / "1.wav", start / "none" })
    {
        const auto listing = bindings::listFolder (base, missing, {});
        ASSERT_FALSE (listing.isFailure());
        EXPECT_TRUE (listing.getValue()->empty());
    }
}

} // namespace
} // namespace revura
