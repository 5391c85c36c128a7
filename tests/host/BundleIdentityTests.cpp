/*
 * Runs the test host's "info" command on each bundle and compares the reported identity event with
 * the expected values in one IdentityCase row, then checks what the bundle carries on disk.
 * Further tests check the page in Contents/dist, that moduleinfo.json agrees with what the loaded
 * module reports, and that the module's dynamic symbol table defines exactly three names. Each
 * test runs once per row given to INSTANTIATE_TEST_SUITE_P.
 */
#include "HostRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>

namespace revura::test
{
namespace
{
// One row per bundle; category is also the expected subCategories string, and instrument is also
// the expected midiInput flag.
struct IdentityCase
{
    std::string product;
    std::string category;
    std::string pluginCode;
    bool instrument;
    bool monoLayout;
};

class BundleIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P (BundleIdentity, loads_without_a_display_with_its_identity_midi_and_layouts)
{
    const auto& expected = GetParam();
    const HostRunner host;
    const auto run = host.run ({ "info", bundlePath (expected.product) });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto identity = run.onlyEventNamed ("identity");

    EXPECT_EQ (identity["name"], expected.product);
    EXPECT_EQ (identity["vendor"], "Revura");
    EXPECT_EQ (identity["version"], "0.9.0");
    EXPECT_EQ (identity["category"], expected.category);
    EXPECT_EQ (identity["subCategories"], expected.category);
    EXPECT_EQ (identity["manufacturerCode"], "Krvd");
    EXPECT_EQ (identity["pluginCode"], expected.pluginCode);
    EXPECT_EQ (identity["isInstrument"], expected.instrument);
    EXPECT_EQ (identity["midiInput"], expected.instrument);
    EXPECT_EQ (identity["midiOutput"], false);
    EXPECT_EQ (identity["layouts"]["stereo"], true);
    EXPECT_EQ (identity["layouts"]["mono"], expected.monoLayout);
    EXPECT_EQ (identity["layouts"]["monoToStereo"], false);
    EXPECT_EQ (identity["editorOpen"], false);
}

TEST_P (BundleIdentity, carries_its_page_in_contents_dist)
{
    const std::filesystem::path dist = std::filesystem::path (bundlePath (GetParam().product)) / "Contents" / "dist";
    const auto page = readFile (dist / "index.html");

    EXPECT_NE (page.find ("<title>"), std::string::npos);
    EXPECT_NE (page.find ("src=\"main.js\""), std::string::npos);
    EXPECT_TRUE (std::filesystem::is_regular_file (dist / "main.js"));
}

TEST_P (BundleIdentity, module_information_names_what_the_module_itself_reports)
{
    const HostRunner host;
    const auto run = host.run ({ "info", bundlePath (GetParam().product) });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto identity = run.onlyEventNamed ("identity");

    const auto info = nlohmann::json::parse (readFile (std::filesystem::path (bundlePath (GetParam().product)) / "Contents" / "Resources" / "moduleinfo.json"));
    EXPECT_EQ (info["Name"], identity["name"]);
    EXPECT_EQ (info["Version"], identity["version"]);
    EXPECT_EQ (info["Factory Info"]["Vendor"], identity["vendor"]);
    // Asserted rather than expected so that a wrong count stops the test before Classes[0] and
    // Classes[1] are read.
    ASSERT_EQ (info["Classes"].size(), 2u);
    const auto& audio = info["Classes"][0];
    EXPECT_EQ (audio["Category"], "Audio Module Class");
    EXPECT_EQ (audio["CID"], identity["classId"]);
    EXPECT_EQ (audio["Name"], identity["name"]);
    EXPECT_EQ (audio["Version"], identity["version"]);
    // Joins the Sub Categories array with "|", so ["Fx", "Analyzer"] becomes "Fx|Analyzer", the
    // single string form the identity event reports.
    std::string subCategories;
    for (const auto& category : audio["Sub Categories"])
        subCategories += (subCategories.empty() ? "" : "|") + category.get<std::string>();
    EXPECT_EQ (subCategories, identity["subCategories"]);
    EXPECT_EQ (info["Classes"][1]["Category"], "Component Controller Class");
}

TEST_P (BundleIdentity, exports_only_the_three_vst3_entry_points)
{
    // Single quotes keep a module path containing spaces as one argument to nm; --defined-only
    // drops the symbols the module imports.
    const auto command = "nm -D --defined-only '" + moduleFile (GetParam().product).string() + "'";
    auto* pipe = ::popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);

    std::set<std::string> exported;
    char line[1024];
    while (std::fgets (line, sizeof line, pipe) != nullptr)
    {
        std::string text (line);
        // Strips the line ending and then keeps the last space-separated field, the symbol name,
        // so addresses and type letters do not enter the set.
        text.erase (text.find_last_not_of ("\r\n") + 1);
        exported.insert (text.substr (text.rfind (' ') + 1));
    }
    // A nonzero status means nm failed, and the collected set would then prove nothing.
    ASSERT_EQ (::pclose (pipe), 0);

    EXPECT_EQ (exported, (std::set<std::string> { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
}

// Test names come from the instrument flag, so each row must differ in it or two instances would
// share a name.
INSTANTIATE_TEST_SUITE_P (Bundles, BundleIdentity, ::testing::Values (
    IdentityCase { dedivu, "Instrument", "Xy8z", true, false },
    IdentityCase { listener, "Fx|Analyzer", "KrL1", false, true }),
    [] (const auto& test) { return std::string (test.param.instrument ? "Dedivu" : "Listener"); });
} // namespace
} // namespace revura::test
