#include "HostRunner.h"

#include <gtest/gtest.h>

namespace revura::test
{
namespace
{
std::size_t occurrences (const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (auto pos = text.find (word); pos != std::string::npos; pos = text.find (word, pos + word.size()))
        ++count;
    return count;
}

// Each plug-in carries its own logger; if one module bound to the other's copy, the second
// plug-in would log into the first one's file and leave its own folder empty.
TEST (BundleIsolation, two_instances_of_each_plugin_in_one_host_keep_their_own_logs)
{
    const HostRunner host;
    const auto run = host.run ({ "load", bundlePath (dedivu), bundlePath (listener), "--instances", "2" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto instances = run.eventsNamed ("instance");
    ASSERT_EQ (instances.size(), 4u);
    EXPECT_EQ (instances[0]["name"], dedivu);
    EXPECT_EQ (instances[1]["name"], dedivu);
    EXPECT_EQ (instances[2]["name"], listener);
    EXPECT_EQ (instances[3]["name"], listener);
    run.onlyEventNamed ("closed");

    const auto dedivuLog = readFile (host.dataFolder ("Dedivu") / "logs" / "log.txt");
    const auto listenerLog = host.dataFolder ("Dedivu Listener") / "logs" / "log.txt";
    ASSERT_TRUE (std::filesystem::is_regular_file (listenerLog));
    EXPECT_GE (occurrences (dedivuLog, "Initializing DedivuUpdateManager"), 2u);
    EXPECT_EQ (occurrences (readFile (listenerLog), "Initializing DedivuUpdateManager"), 0u);
}
} // namespace
} // namespace revura::test
