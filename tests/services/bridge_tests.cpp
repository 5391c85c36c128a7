/*
 * Tests the plugin_services bridge. Text that is not UTF-8 is refused, a BridgeError copy owns its
 * message, a moved-from handle releases nothing, the environment byte picks the default folder
 * name, and non-UTF-8 folder paths come back with replacement characters. Tests that touch folders
 * set up a TemporaryRoot so lookups land inside it.
 */
#include "TemporaryRoot.h"

#include "services/PluginServices.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace revura::services
{
namespace
{
using testing::TemporaryRoot;

TEST (Bridge, TextThatIsNotUtf8NeverCrossesAsBorrowedText)
{
    const TemporaryRoot root;
    // The throw comes before any folder work, so Documents must still be absent afterwards.
    EXPECT_THROW (plugin_services::new_revura_folder (RevuraEnvironment::Production, std::string ("user\xFF"), "folder"),
                  std::invalid_argument);
    EXPECT_FALSE (std::filesystem::exists (root.documents()));
}

TEST (Bridge, StringReferencesThatAreNotUtf8FailInsideWithTheDecodersText)
{
    const TemporaryRoot root;
    try
    {
        plugin_services::existing_preset_path_for_plugin ("Ser\xFFum", "pack", "file", "uuid", (root.root() / "sounds").string());
        FAIL() << "expected a BridgeError";
    }
    catch (const BridgeError& error)
    {
        // The \xFF byte sits at index 3 of the plugin name, and the decoder's text names both its
        // length and its index.
        EXPECT_STREQ (error.what(), "invalid utf-8 sequence of 1 bytes from index 3");
    }
}

TEST (Bridge, ACopiedErrorKeepsItsOwnMessage)
{
    const char text[] = "io error provisioning /x: Permission denied";
    std::optional<BridgeError> original (std::in_place, revura_bridge_allocate_error (text, sizeof (text) - 1), sizeof (text) - 1);
    const BridgeError copy (*original);
    // Distinct pointers show that the copy holds its own buffer. Reading it after the original is
    // destroyed shows it does not borrow.
    EXPECT_NE (copy.what(), original->what());
    original.reset();
    EXPECT_STREQ (copy.what(), text);
    EXPECT_EQ (copy.length(), sizeof (text) - 1);

    BridgeError assigned (revura_bridge_allocate_error ("", 0), 0);
    assigned = copy;
    EXPECT_STREQ (assigned.what(), text);
}

TEST (Bridge, AMovedFromBoxReleasesNothingAndTheNewOwnerKeepsTheHandle)
{
    const TemporaryRoot root;
    auto first = plugin_services::new_revura_folder (RevuraEnvironment::Production, "user", "folder");
    auto second = std::move (first);
    // Moving leaves the source null, and moving from it again and destroying the result must
    // release nothing.
    EXPECT_EQ (first.get(), nullptr);
    { auto discarded = std::move (first); }
    EXPECT_EQ (second->path(), (root.documents() / "Revura").string());

    auto replaced = plugin_services::new_revura_folder (RevuraEnvironment::Staging, "user", "folder");
    // After move assignment, replaced holds the production folder's handle, not its staging one.
    replaced = std::move (second);
    EXPECT_EQ (replaced->path(), (root.documents() / "Revura").string());
}

TEST (Bridge, EnvironmentBytesSelectTheDefaultFolderName)
{
    // Bytes 3 and 255 give the same folder name as byte 0.
    const std::pair<std::uint8_t, const char*> cases[] {
        { 0, "Revura" }, { 1, "RevuraStaging" }, { 2, "RevuraLocal" }, { 3, "Revura" }, { 255, "Revura" },
    };
    for (const auto& [byte, name] : cases)
    {
        // A fresh root per case means each lookup creates its folder from nothing.
        const TemporaryRoot root;
        const auto folder = plugin_services::new_revura_folder (static_cast<RevuraEnvironment> (byte), "user", "folder");
        EXPECT_EQ (folder->path(), (root.documents() / name).string()) << int (byte);
    }
}

TEST (Bridge, FolderPathsThatAreNotUtf8ComeBackWithReplacementCharacters)
{
    const TemporaryRoot root ([] (folders::KnownFolderLocations& locations) {
        // The profile variable gets a raw \xFF byte. The returned path shows U+FFFD in its place,
        // while the marker is written at the real path.
        locations.userProfileVariable = (locations.profile->parent_path() / "h\xFFme").string();
    });
    const auto folder = plugin_services::new_revura_folder (RevuraEnvironment::Production, "user", "folder");
    EXPECT_EQ (folder->path(), (root.root() / "h\xEF\xBF\xBDme" / "Documents" / "Revura").string());
    EXPECT_TRUE (std::filesystem::is_regular_file (root.root() / "h\xFFme" / "Documents" / "Revura" / ".revura" / "id"));
}

} // namespace
} // namespace revura::services
