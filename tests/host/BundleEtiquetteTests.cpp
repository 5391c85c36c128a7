// What a plug-in owes the host it runs in on Linux: the host's standard output stays the host's,
// files go where the XDG variables say and nowhere else in the home folder, and a second
// instance does not fill the log with an expected condition.
#include "HostRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace revura::test
{
namespace
{
namespace fs = std::filesystem;

std::size_t occurrences (const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (auto pos = text.find (word); pos != std::string::npos; pos = text.find (word, pos + word.size()))
        ++count;
    return count;
}

std::vector<std::string> entriesOf (const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator (folder))
        names.push_back (entry.path().filename().string());
    return names;
}

const std::string servicesLogAlreadyForwarded = "Failed to initialise the native services' logging: setting default subscriber failed";

// Scripts pipe the host's output; the plug-ins' log lines (several levels, from several
// instances and both modules) must not be mixed into it.
TEST (BundleEtiquette, standard_output_holds_only_the_hosts_own_lines)
{
    const HostRunner host;
    const auto run = host.run ({ "load", bundlePath (dedivu), bundlePath (listener), "--instances", "2" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    std::istringstream lines (run.output);
    for (std::string line; std::getline (lines, line);)
        EXPECT_TRUE (line.starts_with ("{")) << "not the host's: " << line;
    EXPECT_EQ (run.eventsNamed ("instance").size(), 4u);
}

TEST (BundleEtiquette, later_instances_say_once_at_debug_that_the_services_log_is_forwarded_already)
{
    const HostRunner host;
    const auto run = host.run ({ "load", bundlePath (dedivu), bundlePath (listener), "--instances", "3" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto* product : { "Dedivu", "Dedivu Listener" })
    {
        SCOPED_TRACE (product);
        const auto log = readFile (host.dataFolder (product) / "logs" / "log.txt");
        EXPECT_EQ (occurrences (log, "[debug] " + servicesLogAlreadyForwarded), 1u) << log;
        EXPECT_EQ (occurrences (log, servicesLogAlreadyForwarded), 1u) << log;
    }
}

TEST (BundleEtiquette, the_data_folder_follows_xdg_config_home_and_nothing_lands_in_the_home_folder)
{
    const HostRunner host;
    const auto xdg = host.home() / "xdg";
    const auto run = host.run ({ "load", bundlePath (dedivu), bundlePath (listener) },
                               { "XDG_CONFIG_HOME=" + (xdg / "config").string(), "XDG_DATA_HOME=" + (xdg / "data").string(),
                                 "XDG_CACHE_HOME=" + (xdg / "cache").string() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_TRUE (fs::is_regular_file (xdg / "config" / "Revura" / "Dedivu" / "logs" / "log.txt"));
    EXPECT_TRUE (fs::is_regular_file (xdg / "config" / "Revura" / "Dedivu Listener" / "logs" / "log.txt"));
    EXPECT_EQ (entriesOf (host.home()), std::vector<std::string> { "xdg" });
}

// A relative XDG_CONFIG_HOME is not a valid value; the default in the home folder applies.
TEST (BundleEtiquette, a_relative_xdg_config_home_falls_back_to_dot_config)
{
    const HostRunner host;
    const auto run = host.run ({ "load", bundlePath (dedivu) }, { "XDG_CONFIG_HOME=relative/config" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_TRUE (fs::is_regular_file (host.dataFolder ("Dedivu") / "logs" / "log.txt"));
}
} // namespace
} // namespace revura::test
