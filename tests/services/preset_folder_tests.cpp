/*
 * Checks where preset files are placed and looked up. Instruments with a folder of their own get
 * it under the profile's documents or roaming app data. Any other instrument, or one whose folder
 * can't be created, gets a folder under the sounds folder passed as the fallback. Each test gets a
 * TemporaryRoot whose home and roaming folders the expected paths are built from, and the helpers
 * call the two plugin_services functions with that sounds folder. Further tests cover a prefs file
 * that can redirect one instrument's presets, names that would leave their folder, and failure
 * texts.
 */
#include "TemporaryRoot.h"

#include "services/PluginServices.h"

#include <gtest/gtest.h>

namespace revura::services
{
namespace
{
namespace fs = std::filesystem;
using testing::TemporaryRoot;
using testing::writeFile;

/** A temporary root with the user's sounds folder K inside it. */
class PresetFolders : public ::testing::Test
{
protected:
    // Returns the path the preset would take and creates its parent folders, but not the file. The
    // default uuid matters only for an instrument that names its file by it.
    std::string ensure (const std::string& plugin, const std::string& pack, const std::string& file = "bass.fxp",
                        const std::string& uuid = "0f3c-uuid") const
    {
        return plugin_services::ensure_preset_destination_for_plugin (plugin, pack, file, uuid, sounds.string());
    }

    // Returns the path of a preset already on disk, or an empty string when there is none.
    std::string existing (const std::string& plugin, const std::string& pack, const std::string& file = "bass.fxp") const
    {
        return plugin_services::existing_preset_path_for_plugin (plugin, pack, file, "0f3c-uuid", sounds.string());
    }

    void writeSerumPrefs (const std::string& json) const { writeFile (root.roamingAppData() / "Xfer" / "Serum" / "SerumPrefs.json", json); }

    // Declared first, so root exists before home, roaming and sounds are computed from it.
    TemporaryRoot root;
    fs::path home = root.home();
    fs::path roaming = root.roamingAppData();
    fs::path sounds = root.root() / "sounds";
};

TEST_F (PresetFolders, EachInstrumentHasItsFolderAndTheRestUseTheSoundsFolder)
{
    struct Case
    {
        std::string plugin, pack;
        fs::path expected;
    };
    // Instrument names are trimmed and matched without regard to case, and the name without a
    // space matches the spaced one. The pack is trimmed, and a blank pack adds no folder. The
    // roaming instruments drop the pack, and one of them names the file by the uuid. An unknown
    // name gets presets/<name in lower case>/<pack> under the sounds folder.
    const Case cases[] {
        { "Serum", "Pack", home / "Documents/Xfer/Serum Presets/Presets/Revura/Pack/bass.fxp" },
        { "  Serum 2 ", "Pack", home / "Documents/Xfer/Serum 2 Presets/Presets/Revura/Pack/bass.fxp" },
        { "serum2", "Pack", home / "Documents/Xfer/Serum 2 Presets/Presets/Revura/Pack/bass.fxp" },
        { "MASSIVE", " Pack ", home / "Documents/Native Instruments/Massive/Dedivu/Revura/Pack/bass.fxp" },
        { "SYLENTH1", "Pack", home / "Documents/LennarDigital/Sylenth1/Presets/Revura/Pack/bass.fxp" },
        { "Norrel", "Pack", roaming / "Revura/Norrel/Presets/From Revura/bass.fxp" },
        { "Tambrel", "Pack", roaming / "Revura/Tambrel/Presets/From Revura/0f3c-uuid" },
        { "Phase Plant", "Pack", home / "Documents/Kilohearts/presets/Phase Plant/User Presets/From Revura/Pack/bass.fxp" },
        { "vital", "Pack", home / "Documents/Vital/Revura/Presets/Pack/bass.fxp" },
        { "Spire", "Pack", sounds / "presets/Spire/Revura/Pack/bass.fxp" },
        { "My Synth", "Pack", sounds / "presets/my synth/Pack/bass.fxp" },
        { "Massive", "   ", home / "Documents/Native Instruments/Massive/Dedivu/Revura/bass.fxp" },
    };
    for (const auto& c : cases)
    {
        const fs::path destination = ensure (c.plugin, c.pack, "bass.fxp");
        EXPECT_EQ (destination, c.expected) << c.plugin;
        // ensure creates the folder that will hold the preset but never the preset itself.
        EXPECT_TRUE (fs::is_directory (destination.parent_path())) << c.plugin;
        EXPECT_FALSE (fs::exists (destination)) << c.plugin;
    }
}

TEST_F (PresetFolders, SerumFollowsItsConfiguredPresetsFolderOnlyWhenItHasAPresetsSubfolder)
{
    const auto configured = root.root() / "SerumLibrary";
    const auto fallback = home / "Documents/Xfer/Serum Presets/Presets/Revura/Pack/bass.fxp";
    const auto followed = configured / "Presets" / "Revura" / "Pack" / "bass.fxp";
    // The configured folder as a JSON string, quotes included.
    const auto named = "\"" + configured.string() + "\"";

    // Until the folder has a Presets subfolder, the configured path is not followed.
    const std::pair<std::string, fs::path> beforeSubfolder[] {
        { "{\"Serum Presets Path\": " + named + "}", fallback },
    };
    for (const auto& [prefs, expected] : beforeSubfolder)
    {
        writeSerumPrefs (prefs);
        EXPECT_EQ (fs::path (ensure ("Serum", "Pack")), expected) << prefs;
    }

    fs::create_directories (configured / "Presets");
    // The configured path is followed only when it is a single string naming that folder;
    // surrounding spaces are trimmed. A repeated key, null, a blank or non-string value, and
    // broken JSON all give the fallback.
    const std::pair<std::string, fs::path> cases[] {
        { "{\"Serum Presets Path\": " + named + "}", followed },
        { "{\"Serum Presets Path\": \"  " + configured.string() + " \", \"other\": 1}", followed },
        { "{\"Serum Presets Path\": " + named + ", \"Serum Presets Path\": " + named + "}", fallback },
        { "{\"Serum Presets Path\": null}", fallback },
        { "{\"Serum Presets Path\": \"   \"}", fallback },
        { "{\"Serum Presets Path\": 7}", fallback },
        { "{not json", fallback },
        // Nested beyond the limit of JSON read from outside: not trusted, whatever it names.
        { "{\"Serum Presets Path\": " + named + ", \"deep\": " + std::string (300, '[') + std::string (300, ']') + "}", fallback },
        { std::string (50000, '[') + std::string (50000, ']'), fallback },
    };
    for (const auto& [prefs, expected] : cases)
    {
        writeSerumPrefs (prefs);
        EXPECT_EQ (fs::path (ensure ("Serum", "Pack")), expected) << prefs;
    }
}

TEST_F (PresetFolders, AnExistingPresetIsFoundInTheInstrumentFolderFirstThenInTheFallback)
{
    // With nothing on disk yet, the answer is an empty string, not an error.
    EXPECT_EQ (existing ("Vital", "Pack"), "");

    // The fallback lookup uses the lower-cased name under presets in the sounds folder.
    const auto fallback = sounds / "presets/vital/Pack/bass.fxp";
    writeFile (fallback, "preset");
    EXPECT_EQ (fs::path (existing ("Vital", "Pack")), fallback);

    const auto own = home / "Documents/Vital/Revura/Presets/Pack/bass.fxp";
    writeFile (own, "preset");
    // Once both exist, the instrument's own folder wins. A different file name is still not found.
    EXPECT_EQ (fs::path (existing ("Vital", "Pack")), own);
    EXPECT_EQ (existing ("Vital", "Pack", "other.fxp"), "");
}

TEST_F (PresetFolders, AnInstrumentFolderThatCannotBeCreatedFallsBackToTheSoundsFolder)
{
    // A file at the documents path keeps the instrument folder from being created.
    writeFile (home / "Documents", "a file where the folder belongs");
    EXPECT_EQ (fs::path (ensure ("Massive", "Pack")), sounds / "presets/massive/Pack/bass.fxp");
}

TEST_F (PresetFolders, WithoutKnownFoldersOnlyTheFallbackIsUsed)
{
    // noProfile lives for the whole test with the profile removed from its locations, and only the
    // fallback is expected.
    const TemporaryRoot noProfile ([] (folders::KnownFolderLocations& locations) { locations.profile.reset(); });
    EXPECT_EQ (fs::path (ensure ("Sylenth1", "Pack")), sounds / "presets/sylenth1/Pack/bass.fxp");
}

TEST_F (PresetFolders, AFallbackFolderThatCannotBeCreatedFailsWithTheSystemText)
{
    // With a file at the sounds path even the fallback can't be created, and the error carries the
    // system's not-a-directory text.
    writeFile (sounds, "a file where the sounds folder belongs");
    try
    {
        ensure ("My Synth", "Pack");
        FAIL() << "expected a BridgeError";
    }
    catch (const BridgeError& error)
    {
        EXPECT_STREQ (error.what(), std::make_error_code (std::errc::not_a_directory).message().c_str());
    }
}

TEST_F (PresetFolders, NamesThatWouldLeaveTheirFolderFailAndCreateNothing)
{
    struct Case
    {
        std::string plugin, pack, file, uuid, text;
    };
    // Pack and plug-in names must be single folder names, and file names single file names. The
    // uuid is checked as a file name because one instrument names its file by it. Empty and ".."
    // file names are refused.
    const Case cases[] {
        { "Vital", "../../../escape", "bass.fxp", "u", "pack name must be a plain folder name" },
        { "Vital", "a/b", "bass.fxp", "u", "pack name must be a plain folder name" },
        { "Vital", "Pack", "../../../escape.fxp", "u", "preset file name must be a plain file name" },
        { "Vital", "Pack", "..", "u", "preset file name must be a plain file name" },
        { "Vital", "Pack", "", "u", "preset file name must be a plain file name" },
        { "Tambrel", "Pack", "bass.fxp", "../../escape", "preset file name must be a plain file name" },
        { "../../escape", "Pack", "bass.fxp", "u", "plug-in name must be a plain folder name" },
    };
    for (const auto& c : cases)
        for (const bool ensuring : { true, false })
        {
            try
            {
                if (ensuring)
                    plugin_services::ensure_preset_destination_for_plugin (c.plugin, c.pack, c.file, c.uuid, sounds.string());
                else
                    plugin_services::existing_preset_path_for_plugin (c.plugin, c.pack, c.file, c.uuid, sounds.string());
                ADD_FAILURE() << "expected a BridgeError for " << c.plugin << " " << c.pack << " " << c.file;
            }
            catch (const BridgeError& error)
            {
                EXPECT_EQ (error.what(), c.text);
            }
        }
    // No case may create anything: not the escaped folder, not the documents folder, not even the
    // sounds folder.
    EXPECT_FALSE (fs::exists (root.root() / "escape"));
    EXPECT_FALSE (fs::exists (home / "Documents"));
    EXPECT_FALSE (fs::exists (sounds));
}

} // namespace
} // namespace revura::services
