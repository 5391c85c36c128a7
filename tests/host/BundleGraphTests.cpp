// The plug-ins play a graph handed to them in their saved state, as a host restoring a project
// without opening the editor would: the stored instructions are applied when they are prepared.
#include "HostRunner.h"

#include <gtest/gtest.h>

#include <fstream>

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
    std::ofstream (graph) << R"([[0,1,"root"],[0,2,"root"],[3,2,"channel",1],[0,10,"in"],[3,10,"channel",0],)"
                             R"([0,11,"in"],[3,11,"channel",1],[2,1,10,0],[2,2,11,0],[4,[1,2]],[5]])";
    const auto run = host.run ({ "process", bundlePath (listener), "--seconds", "0.5", "--graph", graph.string() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The host feeds a sine of amplitude 0.1 into the input.
    EXPECT_NEAR (run.onlyEventNamed ("processed")["peak"].get<double>(), 0.1, 0.001);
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
