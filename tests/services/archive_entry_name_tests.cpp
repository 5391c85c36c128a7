/*
 * Tests archiveEntryNameFault. Empty, non-UTF-8 and absolute names, names climbing out with ..,
 * and names naming a home folder with ~ each get a fixed fault text; relative names that merely
 * contain dots or tildes get none.
 */
#include "services/native/ArchiveEntryName.h"

#include <gtest/gtest.h>

#include <string>

namespace revura::services
{
namespace
{
TEST (ArchiveEntryName, RefusesEveryNameThatCouldLandOutsideItsFolder)
{
    // The "a\0b" name is built with an explicit length so its null byte survives. "C:evil.dll"
    // shows that a drive prefix without a slash still counts as absolute.
    const std::pair<std::string, std::string> refused[] {
        { "", "no name" },
        { "bad\xFF.wav", "name is not UTF-8" },
        { std::string ("a\0b", 3), "name is not UTF-8" },
        { "/etc/passwd", "absolute name" },
        { "C:evil.dll", "absolute name" },
        { "..", "leaves its folder" },
        { "presets/../../x", "leaves its folder" },
        { "~", "names a home folder" },
        { "~root/.profile", "names a home folder" },
        { "presets/~x", "names a home folder" },
    };
    for (const auto& [name, fault] : refused)
    {
        const auto found = archiveEntryNameFault (name);
        ASSERT_TRUE (found.has_value()) << name;
        EXPECT_EQ (*found, fault) << name;
    }
}

TEST (ArchiveEntryName, AcceptsPlainRelativeNamesWithDotsInside)
{
    // Tildes and dots inside a component, a trailing slash, a leading ./ and non-ASCII UTF-8 are
    // accepted.
    for (const std::string name : { "a.wav", "Foo.vst3/Contents/x86_64-linux/Foo.so", "folder/", "..hidden", "a..b/c~", "./a", "naïve.fxp" })
        EXPECT_FALSE (archiveEntryNameFault (name).has_value()) << name;
}
} // namespace
} // namespace revura::services
