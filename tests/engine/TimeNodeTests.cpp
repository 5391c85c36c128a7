/*
 * Checks the host transport nodes and the beat counters by rendering small graphs through
 * GraphRenderer. GraphRenderer applies a JSON instruction batch and renders per-channel sample
 * vectors, optionally with a HostTransportInfo and host input channels. The host nodes must write
 * a constant value on every sample, falling back to 120 bpm and 4/4 when there is no transport or
 * the tempo is not positive. The beat counters, given a tempo, a run gate and a reset, must
 * advance by tempo / 60 / rate beats a sample, reset at the pulse's sample and read the gate only
 * at each chunk's start.
 */
#include "EngineTestSupport.h"

#include "elem/ReturnCode.h"

#include <gtest/gtest.h>

namespace revura::test
{
namespace
{
using elem::ReturnCode;

/** A graph that plays `type` (id 10) on root 1 (channel 0) and its outlet 1 on root 2 (channel 1). */
std::string hostNodeGraph (const std::string& type, const std::string& extra = "")
{
    // Both roots fade in over zero milliseconds, so every sample after the first carries the
    // node's full value; root 2 plays on channel 1, so outlet 1 lands in out[1].
    return "[[0,1,\"root\"],[3,1,\"channel\",0],[0,2,\"root\"],[3,1,\"fadeInMs\",0],[3,2,\"fadeInMs\",0],[3,2,\"channel\",1],"
           "[0,10,\"" + type + "\"],[2,1,10,0],[2,2,10,1]" + extra + ",[4,[1,2]],[5]]";
}

struct HostNodeCase
{
    const char* name;
    std::string type;
    HostTransportInfo transport;
    // False renders with no transport at all, so the node's own defaults show.
    bool withTransport;
    float left;
    float right;
};

class HostNodes : public ::testing::TestWithParam<HostNodeCase> {};

TEST_P (HostNodes, write_the_transport_to_every_sample)
{
    const auto& c = GetParam();
    GraphRenderer graph;
    ASSERT_EQ (graph.apply (hostNodeGraph (c.type)), ReturnCode::Ok);
    auto transport = c.transport;
    const auto out = graph.render (600, c.withTransport ? &transport : nullptr);

    // Sample 0 is the roots' fade-in start.
    for (std::size_t i = 1; i < out[0].size(); ++i)
    {
        ASSERT_EQ (out[0][i], c.left) << "sample " << i;
        ASSERT_EQ (out[1][i], c.right) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Transport, HostNodes, ::testing::Values (
    // The host nodes read no input and have no second output, except the time signature.
    HostNodeCase { "bpm", "revura::host_bpm", { 133.0, 0.0, false, 4, 4 }, true, 133.0f, 0.0f },
    HostNodeCase { "bpm_zero_uses_fallback_120", "revura::host_bpm", { 0.0, 0.0, false, 4, 4 }, true, 120.0f, 0.0f },
    HostNodeCase { "bpm_negative_uses_fallback", "revura::host_bpm", { -3.0, 0.0, false, 4, 4 }, true, 120.0f, 0.0f },
    HostNodeCase { "ppq", "revura::host_ppq", { 120.0, 12.25, false, 4, 4 }, true, 12.25f, 0.0f },
    HostNodeCase { "playing", "revura::host_playback_state", { 120.0, 0.0, true, 4, 4 }, true, 1.0f, 0.0f },
    HostNodeCase { "stopped", "revura::host_playback_state", { 120.0, 0.0, false, 4, 4 }, true, 0.0f, 0.0f },
    HostNodeCase { "six_eight", "revura::host_time_signature", { 120.0, 0.0, false, 6, 8 }, true, 6.0f, 8.0f },
    HostNodeCase { "no_record_bpm", "revura::host_bpm", {}, false, 120.0f, 0.0f },
    HostNodeCase { "no_record_signature", "revura::host_time_signature", {}, false, 4.0f, 4.0f }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST (HostTimeSignature, with_one_output_gives_the_numerator_only)
{
    GraphRenderer graph;
    ASSERT_EQ (graph.apply (R"([[0,1,"root"],[3,1,"channel",0],[3,1,"fadeInMs",0],[0,10,"revura::host_time_signature"],[2,1,10,0],[4,[1]],[5]])"), ReturnCode::Ok);
    HostTransportInfo transport { 120.0, 0.0, false, 6, 8 };
    const auto out = graph.render (64, &transport);
    EXPECT_EQ (out[0][1], 6.0f);
    EXPECT_EQ (out[0][63], 6.0f);
}

TEST (HostBPM, fallback_replaces_a_tempo_that_is_not_positive_and_must_be_a_number)
{
    GraphRenderer graph;
    // A fallback of 90 replaces the default of 120; setting it to text is refused, and the later
    // render still shows 90, so the refusal left it in place.
    ASSERT_EQ (graph.apply (hostNodeGraph ("revura::host_bpm", ",[3,10,\"fallback\",90]")), ReturnCode::Ok);
    EXPECT_EQ (graph.apply (R"([[3,10,"fallback","fast"]])"), ReturnCode::InvalidPropertyType);

    HostTransportInfo silentHost { 0.0, 0.0, false, 4, 4 };
    EXPECT_EQ (graph.render (16, &silentHost)[0][15], 90.0f);

    HostTransportInfo realHost { 140.0, 0.0, false, 4, 4 };
    EXPECT_EQ (graph.render (16, &realHost)[0][15], 140.0f);
}

/** Beat counters fed tempo 120 (const), the run gate from host input 1, the reset from input 0. */
std::string beatCounterGraph (const std::string& type)
{
    // Inputs are wired in order: the tempo constant, then host channel 1 as the run gate, then
    // host channel 0 as the reset, so a render's inputs vector lists the reset first.
    return "[[0,1,\"root\"],[3,1,\"channel\",0],[3,1,\"fadeInMs\",0],[0,10,\"" + type + "\"],[0,11,\"const\"],[3,11,\"value\",120],"
           "[0,12,\"in\"],[3,12,\"channel\",1],[0,13,\"in\"],[3,13,\"channel\",0],"
           "[2,10,11,0],[2,10,12,0],[2,10,13,0],[2,1,10,0],[4,[1]],[5]]";
}

class BeatCounters : public ::testing::TestWithParam<std::string> {};

TEST_P (BeatCounters, count_two_beats_per_second_at_120)
{
    GraphRenderer graph;
    ASSERT_EQ (graph.apply (beatCounterGraph (GetParam())), ReturnCode::Ok);
    // At 120 bpm and 48 kHz each sample adds 120 / 60 / 48000 = 1/24000 beat. Each sample shows
    // the count before its own step, so sample 0 shows 0 and sample 48000 shows 48000 steps, which
    // is 2 beats.
    const std::vector<std::vector<float>> inputs { {}, std::vector<float> (48001, 1.0f) };
    const auto out = graph.render (48001, nullptr, inputs);
    EXPECT_EQ (out[0][0], 0.0f);
    EXPECT_NEAR (out[0][48000], 2.0f, 1e-5f);
}

TEST_P (BeatCounters, a_reset_pulse_zeroes_the_count_at_its_sample)
{
    GraphRenderer graph;
    ASSERT_EQ (graph.apply (beatCounterGraph (GetParam())), ReturnCode::Ok);
    std::vector<float> reset (200, 0.0f);
    reset[100] = 1.0f;
    const auto out = graph.render (200, nullptr, { reset, std::vector<float> (200, 1.0f) });
    // Samples 0 to 98 have added 99 steps by sample 99; the pulse at 100 zeroes the count there,
    // and sample 101 shows one step.
    EXPECT_NEAR (out[0][99], 99.0f / 24000.0f, 1e-7f);
    EXPECT_EQ (out[0][100], 0.0f);
    EXPECT_FLOAT_EQ (out[0][101], 1.0f / 24000.0f);
}

TEST_P (BeatCounters, read_the_run_gate_once_per_chunk_at_its_first_sample)
{
    GraphRenderer graph (48000.0, 64);
    ASSERT_EQ (graph.apply (beatCounterGraph (GetParam())), ReturnCode::Ok);
    std::vector<float> gate (128, 1.0f);
    gate[0] = 0.0f; // closed at the first chunk's start only
    const auto out = graph.render (128, nullptr, { {}, gate });
    // With chunks of 64, the gate closed at sample 0 stops the whole first chunk even though it
    // opens at sample 1. Counting starts at 64, which still shows 0, and 65 shows one step.
    EXPECT_EQ (out[0][63], 0.0f);
    EXPECT_EQ (out[0][64], 0.0f);
    EXPECT_FLOAT_EQ (out[0][65], 1.0f / 24000.0f);
}

TEST_P (BeatCounters, with_fewer_than_three_inputs_are_silent)
{
    GraphRenderer graph;
    // The constant is connected twice, so the counter has only two inputs.
    ASSERT_EQ (graph.apply ("[[0,1,\"root\"],[3,1,\"channel\",0],[3,1,\"fadeInMs\",0],[0,10,\"" + GetParam() +
                            "\"],[0,11,\"const\"],[3,11,\"value\",120],[2,10,11,0],[2,10,11,0],[2,1,10,0],[4,[1]],[5]]"),
              ReturnCode::Ok);
    const auto out = graph.render (64, nullptr);
    EXPECT_EQ (out[0][63], 0.0f);
}

// Test names may hold only letters, digits and underscores, so the namespace prefix is dropped.
INSTANTIATE_TEST_SUITE_P (Types, BeatCounters, ::testing::Values ("revura::beat_time", "revura::ppq_time"),
    [] (const auto& test) { return test.param == "revura::beat_time" ? std::string ("beat_time") : std::string ("ppq_time"); });

} // namespace
} // namespace revura::test
