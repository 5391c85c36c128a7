// The plug-ins play a graph handed to them in their saved state, as a host restoring a project
// without opening the editor would: the stored instructions are applied when they are prepared.
#include "HostRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace revura::test
{
namespace
{
TEST (BundleGraphs, the_instrument_plays_the_demo_voices_from_midi)
{
    const HostRunner host;
    const auto wav = host.home() / "voices.wav";
    const auto run = host.run ({ "process", bundlePath (dedivu), "--seconds", "1", "--graph", REVURA_DEMO_GRAPH, "--wav", wav.string() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto processed = run.onlyEventNamed ("processed");
    EXPECT_GT (processed["peak"].get<double>(), 0.05) << processed.dump();
    EXPECT_LT (processed["peak"].get<double>(), 1.0) << processed.dump();
    EXPECT_GE (readFile (wav).size(), 44100u * 2 * 3);
}

TEST (BundleGraphs, the_instruments_voices_stay_silent_without_notes)
{
    const HostRunner host;
    const auto run = host.run ({ "process", bundlePath (dedivu), "--seconds", "0.5", "--no-midi", "--graph", REVURA_DEMO_GRAPH });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.onlyEventNamed ("processed")["peak"], 0.0);
}

TEST (BundleGraphs, the_listener_plays_its_input_through_a_graph)
{
    const HostRunner host;
    const auto graph = host.home() / "pass-through.json";
    std::ofstream (graph) << R"([[0,1,"root"],[3,1,"channel",0],[0,2,"root"],[3,2,"channel",1],[0,10,"in"],[3,10,"channel",0],)"
                             R"([0,11,"in"],[3,11,"channel",1],[2,1,10,0],[2,2,11,0],[4,[1,2]],[5]])";
    const auto run = host.run ({ "process", bundlePath (listener), "--seconds", "0.5", "--graph", graph.string() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The host feeds a sine of amplitude 0.1 into the input.
    EXPECT_NEAR (run.onlyEventNamed ("processed")["peak"].get<double>(), 0.1, 0.001);
}

// Both plug-ins' modules in one host, each playing the sine from its saved state; either one is
// unloaded while the other goes on. The module left must keep playing, and every module must
// leave nothing behind when it is unloaded (the sanitizer build's leak check reads the host's
// exit).
TEST (BundleGraphs, two_modules_play_in_one_host_until_each_is_unloaded_in_either_order)
{
    struct Case
    {
        std::string first, second, unloadFirst;
    };
    for (const auto& [first, second, unloadFirst] : { Case { dedivu, listener, "first" }, Case { dedivu, listener, "second" },
                                                      Case { listener, dedivu, "first" }, Case { listener, dedivu, "second" } })
    {
        SCOPED_TRACE (first + " then " + second + ", " + unloadFirst + " unloaded first");
        const HostRunner host;
        const auto run = host.run ({ "pair", bundlePath (first), bundlePath (second), "--unload-first", unloadFirst, "--graph", REVURA_SINE_GRAPH });
        ASSERT_EQ (run.exitCode, 0) << run.output << run.errors;

        const auto left = unloadFirst == "first" ? second : first;
        std::vector<std::string> played;
        for (const auto& event : run.events)
        {
            if (event["event"] == "processed")
            {
                EXPECT_NEAR (event["peak"].get<double>(), 0.25, 0.001) << event.dump();
                played.push_back (event["name"]);
            }
            else if (event["event"] == "unloaded")
            {
                EXPECT_EQ (event["resident"], false) << event.dump();
            }
        }
        EXPECT_EQ (played, (std::vector<std::string> { first, second, left, left })) << run.output;
    }
}

TEST (BundleGraphs, a_missing_graph_file_is_an_error)
{
    const HostRunner host;
    const auto run = host.run ({ "process", bundlePath (dedivu), "--graph", (host.home() / "none.json").string() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.onlyEventNamed ("error")["message"].get<std::string>().find ("cannot read the graph file"), std::string::npos);
}
} // namespace
} // namespace revura::test
