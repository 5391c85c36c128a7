/*
 * Tests the plug-in scan on a simulated machine: a temporary root supplies the system drive, and a
 * JSON file stands in for the registry that PluginFinderWindows reads. Each Windows test installs
 * PE images built by the fixture helpers, makes a finder, and then calls list_all_plugin_files,
 * get_all_installed_plugins, inspect_plugin_files or find_installed_plugin, comparing sorted
 * relative paths, names or versions. The registry file may be rewritten between calls on one
 * finder, and later calls see the new contents. The Linux fixture lays out VST3 bundles with a
 * moduleinfo.json and checks PluginFinderLinux's folder order and which bundles count as
 * installed.
 */
#include "PeFixture.h"

#include <gear/GearError.h>
#include <gear/InstalledPluginScan.h>
#include <gear/PluginFinderLinux.h>
#include <gear/PluginFinderWindows.h>

#include <revura/folders/KnownFolders.h>

#include "CapturedLog.h"
#include "TemporaryRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace revura::gear
{
namespace
{
using namespace testing;
namespace fs = std::filesystem;

/** A machine in a temporary root: its system drive and a registry file. */
class ScanTest : public ::testing::Test
{
protected:
    // Dereferences the system drive of the current known folders, which the fixture's
    // TemporaryRoot sets; every installed file and expected folder hangs below it.
    fs::path drive() const { return *folders::currentKnownFolders().systemDriveVariable; }

    // Writes a PE image whose version resource carries the given product name and version, and
    // returns the absolute path so tests can compare it with plugin.path.
    fs::path install (const fs::path& relative, const std::u16string& name, const std::u16string& version)
    {
        const auto file = drive() / relative;
        writeFile (file, pluginBinary (name, version));
        return file;
    }

    void setRegistry (std::string_view keysJson)
    {
        // Truncates so each call replaces the whole registry; nothing is validated here, so a test
        // can write malformed text on purpose.
        std::ofstream (registryFile, std::ios::trunc) << keysJson;
    }

    std::shared_ptr<PluginFinderWindows> makeFinder()
    {
        // Clears the captured log before the finder exists, so the log counts in the walk test see
        // only lines from this finder's scan.
        services::testing::clearCapturedLines();
        return std::make_shared<PluginFinderWindows> (registryFile);
    }

    // Makes paths relative to base and sorts them, so expectations depend neither on the walk
    // order nor on where the temporary root lives.
    static std::vector<std::string> sortedNames (const std::vector<fs::path>& paths, const fs::path& base)
    {
        std::vector<std::string> names;
        for (const auto& path : paths)
            names.push_back (path.lexically_relative (base).string());
        std::sort (names.begin(), names.end());
        return names;
    }

    services::testing::TemporaryRoot machine;
    // The file need not exist; tests that never call setRegistry still scan, which shows a missing
    // registry file is tolerated.
    fs::path registryFile = machine.root() / "registry.json";
};

TEST_F (ScanTest, search_folders_are_the_twelve_vst_folders_then_the_registry_folder)
{
    const auto finder = makeFinder();
    auto folders = finder->search_folders();
    ASSERT_EQ (folders.size(), 12u);
    // Only the first, fourth and last of the twelve are pinned here; the order matters because the
    // registry folder is appended after them.
    EXPECT_EQ (folders.front(), drive().string() + "/Program Files/VST");
    EXPECT_EQ (folders[3], drive().string() + "/Program Files/Steinberg/VstPlugins");
    EXPECT_EQ (folders.back(), drive().string() + "/Program Files (x86)/Common Files/VST3");

    // Inside the raw string the doubled backslash is JSON's escape, so the stored key is
    // SOFTWARE\VST with one backslash.
    setRegistry (R"({"HKEY_LOCAL_MACHINE":{"SOFTWARE\\VST":{"VSTPluginsPath":{"type":"REG_SZ","data":"/shared/vst"}}}})");
    folders = finder->search_folders();
    ASSERT_EQ (folders.size(), 13u);
    EXPECT_EQ (folders.back(), "/shared/vst");

    // Malformed registry text does not throw; the extra folder just disappears and the twelve
    // fixed folders remain.
    setRegistry ("not json");
    EXPECT_EQ (finder->search_folders().size(), 12u);
}

TEST_F (ScanTest, no_system_drive_fails_the_scan)
{
    // Two cases: no system drive at all, and one holding a byte that is never valid UTF-8; both
    // must fail the same way.
    for (const auto& drive : { std::optional<std::string>(), std::optional<std::string> ("/tmp/\xff") })
    {
        // The callback overrides the drive for this inner root only; makeFinder and the scan run
        // while it is alive, so they see the override.
        const services::testing::TemporaryRoot without ([&] (folders::KnownFolderLocations& locations) { locations.systemDriveVariable = drive; });
        try
        {
            get_all_installed_plugins (makeFinder());
            ADD_FAILURE() << "scanned without a system drive";
        }
        catch (const GearError& error)
        {
            // The same message for both cases: an unusable drive is reported like a missing one.
            EXPECT_STREQ (error.what(), "Failed to get SYSTEMDRIVE");
        }
    }
}

TEST_F (ScanTest, lists_plugin_files_by_the_walk_rules)
{
    // A file inside a bundle's Contents folder is found, so bundle folders are entered during the
    // walk.
    install ("Program Files/VST3/Foo.vst3/Contents/x86_64-win/Foo.vst3", u"Foo", u"1.0.0");
    // Four folders deep under a search folder, showing the walk is recursive.
    install ("Program Files (x86)/Common Files/VST2/Deep/Er/Bar.dll", u"Bar", u"2.0.0");
    install ("Program Files/VST/Baz.clap", u"Baz", u"1.0.0");
    // The extension is matched case-sensitively, so .DLL is rejected (and logged below).
    install ("Program Files/VST/Shouting.DLL", u"No", u"1.0.0");
    install ("Program Files/VST/readme.txt", u"No", u"1.0.0");
    install ("Elsewhere/Hidden.dll", u"Hidden", u"1.0.0");
    install ("Linked/Reached.dll", u"Reached", u"1.0.0");
    // A dot-prefixed folder is not entered, so a staged file stays out of the list.
    install ("Program Files/VST/.staging/Staged.dll", u"Staged", u"1.0.0");
    // A directory symlink inside a search folder is not followed, which keeps Hidden.dll out of
    // the result.
    fs::create_symlink (drive() / "Elsewhere", drive() / "Program Files/VST/LinkedFolder");
    // A symlinked file is refused even though it points at a valid plug-in.
    fs::create_symlink (drive() / "Program Files/VST/Baz.clap", drive() / "Program Files/VST/Link.clap");
    fs::create_directories (drive() / "Program Files/Steinberg");
    // Here the search folder itself is the symlink; it is walked, and its file is listed under the
    // link's path rather than the target's.
    fs::create_directory_symlink (drive() / "Linked", drive() / "Program Files/Steinberg/VstPlugins");
    // A folder named like a bundle but holding no plug-in file yields nothing.
    fs::create_directories (drive() / "Program Files/VST3/Empty.vst3");

    const auto files = list_all_plugin_files (makeFinder());
    EXPECT_EQ (sortedNames (files, drive()),
               (std::vector<std::string> { "Program Files (x86)/Common Files/VST2/Deep/Er/Bar.dll", "Program Files/Steinberg/VstPlugins/Reached.dll",
                                           "Program Files/VST/Baz.clap", "Program Files/VST3/Foo.vst3/Contents/x86_64-win/Foo.vst3" }));
    const auto lines = services::testing::capturedLines();
    // Counts level-1 captured lines containing the text; each rejected regular file should produce
    // exactly one.
    const auto logged = [&] (std::string_view text) {
        return std::count_if (lines.begin(), lines.end(), [&] (const auto& line) { return line.level == 1 && line.text.find (text) != std::string::npos; });
    };
    EXPECT_EQ (logged ("Checking file: \"readme.txt\""), 1);
    EXPECT_EQ (logged ("Checking file: \"Shouting.DLL\""), 1);
    EXPECT_EQ (logged ("Link.clap"), 0); // links are refused before the line
}

TEST_F (ScanTest, unreadable_folders_and_files_are_skipped)
{
    install ("Program Files/VST/Good.dll", u"Good", u"1.0.0");
    // Five bytes that are no PE image: the file passes the name filter but is dropped when
    // inspected.
    writeFile (drive() / "Program Files/VST/NotPe.dll", { 'h', 'e', 'l', 'l', 'o' });
    install ("Program Files/VST/Locked/Inside.dll", u"Inside", u"1.0.0");
    fs::permissions (drive() / "Program Files/VST/Locked", fs::perms::none);
    std::error_code lockedOut;
    // Probes whether this process can still list the locked folder; the error code decides the
    // expectation below.
    fs::directory_iterator (drive() / "Program Files/VST/Locked", lockedOut);

    const auto plugins = get_all_installed_plugins (makeFinder());
    // Permissions are restored before any assertion can end the test, so the folder is not left
    // unreadable.
    fs::permissions (drive() / "Program Files/VST/Locked", fs::perms::owner_all);

    std::vector<std::string> names;
    for (const auto& plugin : plugins)
    {
        names.push_back (plugin.name);
        // Each kept plug-in carries a modification time.
        EXPECT_TRUE (plugin.modified_time.has_value());
    }
    std::sort (names.begin(), names.end());
    // Root can read any folder; then the locked one is found like the rest.
    const auto expected = lockedOut ? std::vector<std::string> { "Good" } : std::vector<std::string> { "Good", "Inside" };
    EXPECT_EQ (names, expected);
}

TEST_F (ScanTest, inspection_reads_name_version_and_time_and_keeps_path_order)
{
    const auto first = install ("Program Files/VST/B.dll", u"Beta", u"2.1.0");
    const auto second = install ("Program Files/VST/A.dll", u"Alpha", u"");
    // The missing path sits between two real ones: it is skipped without throwing, and the other
    // two keep their input order.
    const auto plugins = inspect_plugin_files (*makeFinder(), { first, drive() / "missing.dll", second });
    ASSERT_EQ (plugins.size(), 2u);
    EXPECT_EQ (plugins[0].name, "Beta");
    EXPECT_EQ (plugins[0].version, "2.1.0");
    EXPECT_EQ (plugins[0].path, first);
    EXPECT_EQ (plugins[0].modified_time, fs::last_write_time (first));
    EXPECT_EQ (plugins[1].name, "Alpha");
    // An empty version in the resource is reported as an empty string, not as an error.
    EXPECT_EQ (plugins[1].version, "");

    std::ostringstream rendering;
    // The stream form escapes inner quotes and prints None for an absent time.
    rendering << InstalledPlugin { "Foo \"X\"", "1.0", "/a/b.dll", std::nullopt };
    EXPECT_EQ (rendering.str(), R"(InstalledPlugin { name: "Foo \"X\"", version: "1.0", path: "/a/b.dll", modified_time: None })");
}

TEST_F (ScanTest, product_info_failures_are_named)
{
    writeFile (drive() / "NotPe.dll", { 'x' });
    try
    {
        // Bytes that are no PE image fail with a GearError that keeps the underlying failure as
        // its cause.
        read_product_info (drive() / "NotPe.dll");
        FAIL();
    }
    catch (const GearError& error)
    {
        EXPECT_STREQ (error.what(), "unable to retrieve file version info");
        EXPECT_NE (error.cause(), nullptr);
    }

    VersionInfo noTranslation;
    // Without a translation entry the version resource is read, but the product name lookup fails,
    // and the error names it.
    noTranslation.translation.reset();
    writeFile (drive() / "NoTranslation.dll", peImage (versionResource (noTranslation)));
    try
    {
        read_product_info (drive() / "NoTranslation.dll");
        FAIL();
    }
    catch (const GearError& error)
    {
        EXPECT_STREQ (error.what(), "unable to query ProductName");
    }
}

TEST_F (ScanTest, matches_details_by_file_name_and_minimum_version)
{
    install ("Program Files/VST3/Foo.vst3/Contents/x86_64-win/Foo.vst3", u"Foo", u"1.4.2");
    install ("Program Files (x86)/Common Files/VST3/Foo.vst3/Contents/x86_64-win/Foo.vst3", u"Foo", u"1.3.0");
    install ("Program Files/VST/Foo.dll", u"Foo", u"");
    // A lower-case file name: the catalogue match below is case-sensitive, so this 9.9.9 copy
    // never matches "Foo.vst3".
    install ("Program Files/VST/foo.vst3", u"Foo", u"9.9.9");
    const auto finder = makeFinder();
    const auto plugins = get_all_installed_plugins (finder);
    // Two Foo.vst3 bundle files, Foo.dll and foo.vst3 (a plain .vst3 file is still listed).
    ASSERT_EQ (plugins.size(), 4u);

    const auto found = [&] (PlatformInstallDetails detail) {
        std::vector<std::string> versions;
        for (const auto& plugin : find_installed_plugin (detail, plugins, *finder))
            versions.push_back (plugin.version);
        std::sort (versions.begin(), versions.end());
        return versions;
    };
    using V = std::vector<std::string>;
    // No minimum: both Foo.vst3 copies match by file name, whatever folder they sit in.
    EXPECT_EQ (found ({ "Foo.vst3", {}, {}, {} }), (V { "1.3.0", "1.4.2" }));
    // The minimum is inclusive and compared by parse_lenient_version: 1.3.0 falls below 1.4.0 and
    // drops, 1.4.2 stays.
    EXPECT_EQ (found ({ "Foo.vst3", {}, {}, "1.4.0" }), (V { "1.4.2" }));
    EXPECT_EQ (found ({ "Foo.vst3", {}, {}, "1.4.2" }), (V { "1.4.2" }));
    // "2.0" has fewer than three fields, so it parses as 0.0.0 and every copy passes.
    EXPECT_EQ (found ({ "Foo.vst3", {}, {}, "2.0" }), (V { "1.3.0", "1.4.2" })); // "2.0" reads as 0.0.0
    EXPECT_EQ (found ({ "Foo.dll", {}, {}, "0.0.1" }), V {});                   // no version is 0.0.0
    EXPECT_EQ (found ({ "Foo.dll", {}, {}, {} }), (V { "" }));
    // An empty file name matches nothing, not everything.
    EXPECT_EQ (found ({ {}, {}, {}, {} }), V {});
    // The name comparison is case-sensitive: "Foo.VST3" matches no file.
    EXPECT_EQ (found ({ "Foo.VST3", {}, {}, {} }), V {});
}

TEST_F (ScanTest, the_registry_copy_is_added_once_whatever_its_version)
{
    install ("Program Files/VST/Foo.dll", u"Foo", u"1.0.0");
    install ("Custom/Foo.dll", u"Foo", u"0.5.0");
    fs::create_directories (drive() / "Custom/Bundle.vst3");
    // VSTPluginsPath repeats a fixed search folder; Maker\Dir points outside all search folders,
    // and Maker\Same points at the fixed folder again.
    setRegistry (R"({"HKEY_LOCAL_MACHINE":{
        "SOFTWARE\\VST":{"VSTPluginsPath":{"type":"REG_SZ","data":")" + (drive() / "Program Files/VST").string() + R"("}},
        "SOFTWARE\\Maker":{"Dir":{"type":"REG_SZ","data":")" + (drive() / "Custom").string() + R"("},
                           "Same":{"type":"REG_SZ","data":")" + (drive() / "Program Files/VST").string() + R"("}}}})");
    const auto finder = makeFinder();
    const auto plugins = get_all_installed_plugins (finder);
    // Both entries are the same file under the same path, and find_installed_plugin below returns
    // that path only once.
    ASSERT_EQ (plugins.size(), 2u); // the registry's VST folder is also one of the twelve: scanned twice

    const auto paths = [&] (PlatformInstallDetails detail) {
        std::vector<fs::path> found;
        for (const auto& plugin : find_installed_plugin (detail, plugins, *finder))
            found.push_back (plugin.path);
        return found;
    };
    using P = std::vector<fs::path>;
    const auto scanned = drive() / "Program Files/VST/Foo.dll";
    EXPECT_EQ (paths ({ "Foo.dll", {}, {}, {} }), (P { scanned }));
    // The scanned 1.0.0 copy fails the 2.0.0 minimum, yet the registry folder's 0.5.0 copy is
    // still returned: no version check is applied to it.
    EXPECT_EQ (paths ({ "Foo.dll", "HKLM\\SOFTWARE\\Maker\\Dir", {}, "2.0.0" }), (P { drive() / "Custom/Foo.dll" }));
    // Scanned matches come first, then the registry folder's copy.
    EXPECT_EQ (paths ({ "Foo.dll", "HKLM\\SOFTWARE\\Maker\\Dir", {}, {} }), (P { scanned, drive() / "Custom/Foo.dll" }));
    // When the registry folder holds an already scanned path, no second entry is added.
    EXPECT_EQ (paths ({ "Foo.dll", "HKLM\\SOFTWARE\\Maker\\Same", {}, {} }), (P { scanned }));
    // Without a file name the registry folder contributes nothing.
    EXPECT_EQ (paths ({ {}, "HKLM\\SOFTWARE\\Maker\\Dir", {}, {} }), P {});
    EXPECT_EQ (paths ({ "Other.dll", "HKLM\\SOFTWARE\\Maker\\Dir", {}, {} }), P {});
    // A directory with the file name is not taken as the registry copy.
    EXPECT_EQ (paths ({ "Bundle.vst3", "HKLM\\SOFTWARE\\Maker\\Dir", {}, {} }), P {});
    // A missing registry value yields no match and no exception.
    EXPECT_EQ (paths ({ "Foo.dll", "HKLM\\SOFTWARE\\Maker\\Missing", {}, "2.0.0" }), P {});

    const auto registryCopy = find_installed_plugin ({ "Foo.dll", "HKLM\\SOFTWARE\\Maker\\Dir", {}, "2.0.0" }, plugins, *finder);
    ASSERT_EQ (registryCopy.size(), 1u);
    // The registry copy is inspected like a scanned file, so it carries its own version and time.
    EXPECT_EQ (registryCopy[0].version, "0.5.0");
    EXPECT_TRUE (registryCopy[0].modified_time.has_value());
}

TEST_F (ScanTest, catalogue_file_names_cannot_reach_outside_the_registry_folder)
{
    install ("Custom/Foo.dll", u"Foo", u"1.0.0");
    install ("Secret/Other.dll", u"Other", u"1.0.0");
    setRegistry (R"({"HKEY_LOCAL_MACHINE":{"SOFTWARE\\Maker":{"Dir":{"type":"REG_SZ","data":")" + (drive() / "Custom").string() + R"("}}}})");
    const auto finder = makeFinder();
    // A name climbing out with ".." and an absolute path both resolve outside the registry folder.
    for (const auto& filename : { std::string ("../Secret/Other.dll"), (drive() / "Secret/Other.dll").string() })
    {
        EXPECT_THROW (finder->find_by_registry ({ filename, "HKLM\\SOFTWARE\\Maker\\Dir", {}, {} }), GearError) << filename;
        // find_installed_plugin swallows the refusal and returns nothing, with an empty list of
        // scanned plug-ins.
        EXPECT_TRUE (find_installed_plugin ({ filename, "HKLM\\SOFTWARE\\Maker\\Dir", {}, {} }, {}, *finder).empty());
    }
    // A plain file name inside the folder is accepted, so the refusals above come from the name
    // alone.
    EXPECT_EQ (finder->find_by_registry ({ "Foo.dll", "HKLM\\SOFTWARE\\Maker\\Dir", {}, {} }).size(), 1u);
}

TEST_F (ScanTest, a_machine_without_vst_folders_has_nothing_installed)
{
    const auto finder = makeFinder();
    const auto plugins = get_all_installed_plugins (finder);
    EXPECT_TRUE (plugins.empty());
    // With no registry file and no folders, both the scan and the registry lookup come back empty
    // without throwing.
    EXPECT_TRUE (find_installed_plugin ({ "Foo.dll", "HKLM\\SOFTWARE\\VST\\Dir", {}, {} }, plugins, *finder).empty());
}

/** A Linux machine in a temporary root: the user's ~/.vst3 and one system folder, with bundles
    laid out as a real install leaves them. */
class LinuxScanTest : public ::testing::Test
{
protected:
    // Under the temporary root's home, so the user folder never touches the real home.
    fs::path userFolder() const { return machine.home() / ".vst3"; }
    fs::path systemFolder() const { return machine.root() / "usr" / "lib" / "vst3"; }

    // Lays out a bundle folder with a stub .so and a moduleinfo.json whose Name is the bundle's
    // stem; returns the bundle folder, which is the plug-in's path.
    static fs::path bundle (const fs::path& folder, const std::string& name, std::string_view version)
    {
        const auto path = folder / name;
        services::testing::writeFile (path / "Contents" / "x86_64-linux" / (fs::path (name).stem().string() + ".so"), "ELF");
        services::testing::writeFile (path / "Contents" / "Resources" / "moduleinfo.json",
                                      R"({"Name": ")" + fs::path (name).stem().string() + R"(", "Version": ")" + std::string (version)
                                          + R"(", "Factory Info": {"Vendor": "Revura"}, "Classes": []})");
        return path;
    }

    std::shared_ptr<PluginFinderLinux> makeFinder() const
    {
        // Only the system folder is given; search_folders puts the user folder ahead of it, as the
        // next test shows.
        return std::make_shared<PluginFinderLinux> (std::vector<fs::path> { systemFolder() });
    }

    services::testing::TemporaryRoot machine;
};

TEST_F (LinuxScanTest, searches_the_users_folder_first_then_the_system_folders)
{
    EXPECT_EQ (makeFinder()->search_folders(), (std::vector<fs::path> { userFolder(), systemFolder() }));
    // The default system folders are /usr/local/lib/vst3, then /usr/lib/vst3, again after the user
    // folder.
    EXPECT_EQ (PluginFinderLinux().search_folders(),
               (std::vector<fs::path> { userFolder(), "/usr/local/lib/vst3", "/usr/lib/vst3" }));
}

TEST_F (LinuxScanTest, bundles_are_the_plugins_and_their_module_info_gives_the_version)
{
    const auto user = bundle (userFolder(), "Revura Dedivu.vst3", "0.9.1");
    bundle (systemFolder(), "Revura Dedivu.vst3", "0.8.0");
    bundle (userFolder() / "Collections", "Other.vst3", "3.0.0");
    // A bundle nested inside another bundle's Resources is not listed.
    bundle (user / "Contents" / "Resources", "Nested.vst3", "1.0.0"); // inside a bundle: never entered
    // A regular file with the .vst3 name is no bundle and is left out.
    services::testing::writeFile (userFolder() / "Plain.vst3", "a file, not a bundle");
    // A bundle without moduleinfo.json is left out.
    fs::create_directories (userFolder() / "NoInfo.vst3" / "Contents");
    bundle (machine.root() / "elsewhere", "Linked.vst3", "1.0.0");
    // A symlinked bundle folder is not followed, so Linked.vst3 stays out.
    fs::create_directory_symlink (machine.root() / "elsewhere" / "Linked.vst3", userFolder() / "Linked.vst3");
    // Hidden folders hold what is not installed, such as an install's staging folder left by a crash.
    bundle (userFolder() / ".revura-install-Ab12Cd", "Revura Dedivu.vst3", "0.9.0");
    bundle (userFolder(), ".Hidden.vst3", "1.0.0");

    const auto finder = makeFinder();
    const auto plugins = get_all_installed_plugins (finder);
    std::vector<std::string> found;
    for (const auto& plugin : plugins)
        found.push_back (plugin.path.lexically_relative (machine.root()).string() + " " + plugin.name + " " + plugin.version);
    std::sort (found.begin(), found.end());
    EXPECT_EQ (found, (std::vector<std::string> { "home/.vst3/Collections/Other.vst3 Other 3.0.0",
                                                  "home/.vst3/Revura Dedivu.vst3 Revura Dedivu 0.9.1",
                                                  "usr/lib/vst3/Revura Dedivu.vst3 Revura Dedivu 0.8.0" }));
    for (const auto& plugin : plugins)
        EXPECT_TRUE (plugin.modified_time.has_value());

    // The catalogue's file name is the bundle's folder name; the registry value means nothing here.
    const PlatformInstallDetails detail { "Revura Dedivu.vst3", "HKLM\\SOFTWARE\\Revura\\Dedivu", {}, "0.9.0" };
    // The 0.9.0 minimum keeps the user's 0.9.1 and drops the system 0.8.0; the registry path plays
    // no part on Linux.
    const auto matches = find_installed_plugin (detail, plugins, *finder);
    ASSERT_EQ (matches.size(), 1u);
    EXPECT_EQ (matches[0].path, user);
    EXPECT_EQ (matches[0].version, "0.9.1");
    EXPECT_EQ (find_installed_plugin ({ "Revura Dedivu.vst3", {}, {}, {} }, plugins, *finder).size(), 2u);
}

TEST_F (LinuxScanTest, module_info_that_cannot_be_read_or_decoded_leaves_the_bundle_out)
{
    const auto deep = bundle (userFolder(), "Deep.vst3", "1.0.0");
    // Two hundred thousand brackets nest 100,000 levels deep; decoding must fail instead of
    // recursing that far.
    services::testing::writeFile (deep / "Contents" / "Resources" / "moduleinfo.json", std::string (100000, '[') + std::string (100000, ']'));
    const auto big = bundle (userFolder(), "Big.vst3", "1.0.0");
    // Valid JSON with a version, but more than two mebibytes long: the bundle is still left out.
    services::testing::writeFile (big / "Contents" / "Resources" / "moduleinfo.json", R"({"Version":"1.0.0","Pad":")" + std::string (2 * 1024 * 1024, 'x') + R"("})");
    bundle (userFolder(), "Good.vst3", "1.0.0");
    const auto odd = bundle (userFolder(), "Odd.vst3", "1.0.0");
    // A Name of the wrong type does not drop the bundle; with no Version member it lists with an
    // empty version.
    services::testing::writeFile (odd / "Contents" / "Resources" / "moduleinfo.json", R"({"Name": 5})");

    const auto plugins = get_all_installed_plugins (makeFinder());
    std::vector<std::string> found;
    for (const auto& plugin : plugins)
        found.push_back (plugin.path.filename().string() + " '" + plugin.version + "'");
    std::sort (found.begin(), found.end());
    EXPECT_EQ (found, (std::vector<std::string> { "Good.vst3 '1.0.0'", "Odd.vst3 ''" }));

    try
    {
        read_module_info (deep);
        ADD_FAILURE() << "a module info nested 100,000 deep was read";
    }
    catch (const GearError& error)
    {
        EXPECT_STREQ (error.what(), "unable to decode module info");
    }
}

} // namespace
} // namespace revura::gear
