/*
 * Tests how new_revura_folder picks and provisions the sounds folder, which then gets a .revura/id
 * marker. Settings from the desktop application's most recently used channel may name the folder;
 * otherwise default candidates under Documents are tried. The FolderLookup fixture writes channel
 * state and settings into a TemporaryRoot, and appState.json write times decide the last used
 * channel. Further tests cover id checks, the home folder choice and probeFolderUsable.
 */
#include "CapturedLog.h"
#include "TemporaryRoot.h"

#include "services/PluginServices.h"
#include "services/native/sounds/FolderMarker.h"

#include <gtest/gtest.h>

#include <chrono>

namespace revura::services
{
namespace
{
namespace fs = std::filesystem;
using sounds::ProbeResult;
using testing::readFile;
using testing::TemporaryRoot;
using testing::writeFile;

constexpr const char* userId = "user-1";
// Every lookup passes these ids, and a chosen folder's marker must hold folderId.
constexpr const char* folderId = "folder-A";

/** A temporary root with the desktop application's files written into it. */
class FolderLookup : public ::testing::Test
{
protected:
    fs::path channelFolder (int channel) const
    {
        // The array is indexed without a bounds check, so channel must be 0 (stable) to 4 (dev).
        static const char* names[] { "RevuraSettings", "RevuraSettingsBeta", "RevuraSettingsAlpha", "RevuraSettingsCanary", "RevuraSettingsDev" };
        return root.localAppData() / names[channel];
    }

    void useChannel (int channel, fs::file_time_type written)
    {
        // A channel counts as used through this file, and its write time orders the channels.
        const auto appState = channelFolder (channel) / "appState.json";
        writeFile (appState, "{}");
        fs::last_write_time (appState, written);
    }

    void writeSettings (int channel, const std::string& json, const std::string& user = userId)
    {
        // Settings are stored per user, and lookUp reads only the file for userId.
        writeFile (channelFolder (channel) / "users" / "default" / user / "settings.json", json);
    }

    static std::string settingsNaming (const fs::path& folder)
    {
        // Puts an unrelated key and a trailing CRLF around revura_folder.
        return "{\"theme\": \"dark\", \"revura_folder\": \"" + folder.string() + "\"}\r\n";
    }

    static void mark (const fs::path& folder, const std::string& id) { writeFile (folder / ".revura" / "id", id); }

    std::string lookUp (RevuraEnvironment environment = RevuraEnvironment::Production) const
    {
        return plugin_services::new_revura_folder (environment, userId, folderId)->path();
    }

    fs::path defaultFolder() const { return root.documents() / "Revura"; }

    // Taken once, so channel times can be set relative to a single instant.
    const fs::file_time_type now = fs::file_time_type::clock::now();
    TemporaryRoot root;
};

TEST_F (FolderLookup, WithoutTheDesktopApplicationTheDefaultFolderIsCreatedAndMarked)
{
    EXPECT_EQ (lookUp(), defaultFolder().string());
    EXPECT_EQ (readFile (defaultFolder() / ".revura" / "id"), folderId);
}

TEST_F (FolderLookup, TheLastUsedChannelNamesTheFolderAndTiesKeepTheLowerChannel)
{
    const auto stable = root.root() / "stable", beta = root.root() / "beta", dev = root.root() / "dev";
    writeSettings (0, settingsNaming (stable));
    writeSettings (1, settingsNaming (beta));
    writeSettings (4, settingsNaming (dev));

    // Channels 0 and 1 tie and channel 4 has no state yet, so the lower channel 0 wins and its
    // stable folder is used.
    useChannel (0, now);
    useChannel (1, now);
    EXPECT_EQ (lookUp(), stable.string());
    EXPECT_EQ (readFile (stable / ".revura" / "id"), folderId);

    // Channel 4 written five seconds later becomes the last used, so dev wins.
    useChannel (4, now + std::chrono::seconds (5));
    EXPECT_EQ (lookUp(), dev.string());
}

TEST_F (FolderLookup, TheLastUsedChannelNamingNoFolderMeansTheDefaultsEvenIfAnotherChannelNamesOne)
{
    writeSettings (0, settingsNaming (root.root() / "stable"));
    useChannel (0, now);
    useChannel (2, now + std::chrono::seconds (1));

    // For channel 2 these are: no settings file, a null value, no key, text after the object, and
    // a non-object. Each case must fall back to the default even though channel 0 names stable.
    for (const std::string settings : { "", "{\"revura_folder\": null}", "{\"other\": 1}", "{\"revura_folder\": \"/x\"} trailing", "[1]" })
    {
        // The default is removed first so each case must create it again.
        fs::remove_all (defaultFolder());
        if (settings.empty())
            fs::remove_all (channelFolder (2) / "users");
        else
            writeSettings (2, settings);
        EXPECT_EQ (lookUp(), defaultFolder().string()) << settings;
    }
    // Channel 0's folder is never created, so only the last used channel is consulted.
    EXPECT_FALSE (fs::exists (root.root() / "stable"));
}

TEST_F (FolderLookup, ANamedFolderThatIsNotUsableGivesWayToTheDefaults)
{
    const auto named = root.root() / "named";
    writeSettings (0, settingsNaming (named));
    useChannel (0, now);

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
    };
    // Markers compare case-sensitively, a file is not a folder, and an ancestor marked for another
    // id blocks the folder.
    const Case cases[] {
        { "marker of another id", [&] { mark (named, "folder-B"); } },
        { "marker differing in case", [&] { mark (named, "FOLDER-A"); } },
        { "a file, not a folder", [&] { writeFile (named, "x"); } },
        { "inside another sounds folder", [&] {
              writeSettings (0, settingsNaming (root.root() / "outer" / "inner"));
              mark (root.root() / "outer", "folder-B");
          } },
    };
    for (const auto& c : cases)
    {
        fs::remove_all (named);
        fs::remove_all (defaultFolder());
        c.arrange();
        EXPECT_EQ (lookUp(), defaultFolder().string()) << c.what;
    }
    // The refused inner folder is never created.
    EXPECT_FALSE (fs::exists (root.root() / "outer" / "inner"));
}

TEST_F (FolderLookup, SettingsNestedTooDeeplyAreInvalidAndGiveWayToTheDefaults)
{
    const auto named = root.root() / "named";
    // Settings nested 300 levels deep are rejected whole, even though revura_folder is present.
    const auto deep = std::string (300, '[') + std::string (300, ']');
    writeSettings (0, "{\"deep\": " + deep + ", \"revura_folder\": \"" + named.string() + "\"}");
    useChannel (0, now);

    EXPECT_EQ (lookUp(), defaultFolder().string());
    EXPECT_FALSE (fs::exists (named));
}

TEST_F (FolderLookup, ANamedFolderThatDoesNotExistYetIsCreatedWithItsMarker)
{
    const auto named = root.root() / "music" / "samples" / "revura";
    // Only music exists, so samples and revura are created along with the marker.
    fs::create_directories (root.root() / "music");
    writeSettings (0, settingsNaming (named));
    useChannel (0, now);

    EXPECT_EQ (lookUp(), named.string());
    EXPECT_EQ (readFile (named / ".revura" / "id"), folderId);
}

TEST_F (FolderLookup, AMarkerIsTrimmedWhenReadAndNeverRewritten)
{
    const auto named = root.root() / "named";
    // The id is trimmed when read, and the file keeps its CRLF because it is not rewritten.
    mark (named, std::string (folderId) + "\r\n");
    writeSettings (0, settingsNaming (named));
    useChannel (0, now);

    EXPECT_EQ (lookUp(), named.string());
    EXPECT_EQ (readFile (named / ".revura" / "id"), std::string (folderId) + "\r\n");
}

TEST_F (FolderLookup, DefaultCandidatesGoFromTheSharedFolderToThePerUserAndPerFolderOnes)
{
    // With the shared default claimed by another id, the per-user name is next. When that name is
    // a file, the per-user per-folder name is used.
    mark (defaultFolder(), "folder-B");
    EXPECT_EQ (lookUp(), (root.documents() / "Revura - user-1").string());

    fs::remove_all (root.documents() / "Revura - user-1");
    writeFile (root.documents() / "Revura - user-1", "not a folder");
    EXPECT_EQ (lookUp(), (root.documents() / "Revura - user-1 - folder-A").string());
    EXPECT_EQ (readFile (root.documents() / "Revura - user-1 - folder-A" / ".revura" / "id"), folderId);
}

TEST_F (FolderLookup, AMarkerThatCannotBeWrittenFailsWithTheFolderAndTheSystemText)
{
    // A file at .revura blocks the marker folder, so provisioning fails.
    writeFile (root.documents() / "Revura" / ".revura", "a file where the marker folder belongs");
    try
    {
        lookUp();
        FAIL() << "expected a BridgeError";
    }
    catch (const BridgeError& error)
    {
        // rfind at position 0 checks only the prefix, because the system text after it varies.
        EXPECT_EQ (std::string (error.what()).rfind ("io error provisioning " + defaultFolder().string() + ": ", 0), 0u) << error.what();
    }
}

TEST_F (FolderLookup, AnUnreadableChannelScanIsLoggedAndEveryChannelIsTriedInOrder)
{
    fs::create_directories (channelFolder (0));
    // A symlink to itself makes reading metadata fail, so the last used channel cannot be found.
    fs::create_symlink ("appState.json", channelFolder (0) / "appState.json");   // a loop: metadata fails
    writeSettings (0, "{\"revura_folder\": null}");
    writeSettings (2, settingsNaming (root.root() / "alpha"));
    writeSettings (3, settingsNaming (root.root() / "canary"));
    // Lines logged while the test was set up are dropped, so only the lookup's lines are compared.
    testing::clearCapturedLines();

    // With no last used channel the channels go in order: 0 names no folder, 1 has no settings,
    // and 2 names alpha, so 3 is never reached.
    EXPECT_EQ (lookUp(), (root.root() / "alpha").string());

    const auto expectedLine = "revura_core::sounds::revura_folder: failed to determine last channel used, falling back to all channels: "
                              "failed to read metadata for " + (channelFolder (0) / "appState.json").string();
    // Exactly one warn line, at level 3, carrying the module path and the failing file.
    EXPECT_EQ (testing::capturedLines(), (std::vector<testing::CapturedLine> { { 3, expectedLine } }));
}

TEST_F (FolderLookup, EmptyIdsAndIdsThatArePathsFailBeforeAnythingIsTouched)
{
    // Ids that are empty report emptiness, even when both are empty. A .. or any separator,
    // backslash included, makes an id a path.
    const std::tuple<const char*, const char*, const char*> cases[] {
        { "", "folder", "value must not be empty" },
        { "user", "", "value must not be empty" },
        { "", "", "value must not be empty" },
        { "../../escape", "folder", "value must be a plain name, not a path" },
        { "..", "folder", "value must be a plain name, not a path" },
        { "user", "a/../../b", "value must be a plain name, not a path" },
        { "user\\x", "folder", "value must be a plain name, not a path" },
    };
    for (const auto& [user, folder, text] : cases)
    {
        try
        {
            plugin_services::new_revura_folder (RevuraEnvironment::Production, user, folder);
            ADD_FAILURE() << "expected a BridgeError for " << user << " / " << folder;
        }
        catch (const BridgeError& error)
        {
            EXPECT_STREQ (error.what(), text);
        }
    }
    // Validation comes before any folder work, so Documents never appears.
    EXPECT_FALSE (fs::exists (root.documents()));
}

TEST (FolderLookupHome, UserProfileDecidesTheHomeFolderUnlessItIsEmpty)
{
    // An empty profile variable is ignored, and the usual home under the root is used.
    const TemporaryRoot emptyProfile ([] (folders::KnownFolderLocations& locations) { locations.userProfileVariable = ""; });
    EXPECT_EQ (plugin_services::new_revura_folder (RevuraEnvironment::Production, userId, folderId)->path(),
               (emptyProfile.documents() / "Revura").string());

    const TemporaryRoot setProfile ([] (folders::KnownFolderLocations& locations) {
        // A set variable replaces the home folder, so Documents is looked up under root/profile.
        locations.userProfileVariable = (locations.profile->parent_path() / "profile").string();
    });
    EXPECT_EQ (plugin_services::new_revura_folder (RevuraEnvironment::Production, userId, folderId)->path(),
               (setProfile.root() / "profile" / "Documents" / "Revura").string());

    const TemporaryRoot noHome ([] (folders::KnownFolderLocations& locations) { locations.profile.reset(); });
    // Without a profile location the lookup fails. The inner catch checks the text and rethrows so
    // EXPECT_THROW still sees a BridgeError.
    EXPECT_THROW (
        {
            try { plugin_services::new_revura_folder (RevuraEnvironment::Production, userId, folderId); }
            catch (const BridgeError& error) { EXPECT_STREQ (error.what(), "could not determine home directory"); throw; }
        },
        BridgeError);
}

TEST (FolderProbe, ReportsWhyAFolderCannotServe)
{
    const TemporaryRoot root;
    const auto base = root.root();
    fs::create_directories (base / "empty");
    writeFile (base / "owned" / ".revura" / "id", " folder-A\n");
    writeFile (base / "other" / ".revura" / "id", "folder-B");
    writeFile (base / "file", "x");

    // Missing and empty folders are usable, as is one whose marker holds the same id after
    // trimming. A marker for another id, or a marker on an ancestor, makes a folder unusable, and
    // so does a file or any path below one.
    const std::pair<fs::path, ProbeResult> cases[] {
        { base / "empty", ProbeResult::Usable },
        { base / "not" / "yet" / "there", ProbeResult::Usable },
        { base / "owned", ProbeResult::Usable },
        { base / "other", ProbeResult::MarkedForOtherFolderId },
        { base / "owned" / "sub", ProbeResult::MarkerInAncestor },
        { base / "file", ProbeResult::Unusable },
        { base / "file" / "below", ProbeResult::Unusable },
    };
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ (sounds::probeFolderUsable (folder, "folder-A"), expected) << folder;

    // Probing must not write a marker or anything else into the empty folder.
    for (const auto& entry : fs::directory_iterator (base / "empty"))
        ADD_FAILURE() << "probe left " << entry.path();
}

} // namespace
} // namespace revura::services
