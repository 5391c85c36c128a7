// Rebuilds, the hand-over ring and the runtime pool, stored graphs, instruction batches,
// garbage collection and shared resources.
#include "EngineTestSupport.h"
#include "LogCapture.h"
#include "MessageLoop.h"

#include "elem/ReturnCode.h"
#include "elem/RuntimeLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <variant>

namespace revura::test
{
namespace
{
using elem::ReturnCode;

float leftAt (const juce::AudioBuffer<float>& block, int sample) { return block.getSample (0, sample); }

/** One channel of frames, each of value. */
PlanarAudio constantAudio (std::size_t frames, float value)
{
    PlanarAudio audio (1, frames);
    std::fill (audio.samples.begin(), audio.samples.end(), value);
    return audio;
}

/** A text of exactly `bytes` bytes: `head`, spaces, then `tail`. */
std::string textOfSize (const std::string& head, std::size_t bytes, const std::string& tail = "")
{
    return head + std::string (bytes - head.size() - tail.size(), ' ') + tail;
}

// A batch text of the runtime's largest size, and one byte more that would not even parse as an
// array: only a size check made before parsing answers it with a code.
const auto batchTextLimit = elem::RuntimeLimits {}.maxBatchTextBytes;
const auto textAtTheLimit = textOfSize ("[", batchTextLimit, "]");
const auto textBeyondTheLimit = textOfSize ("{", batchTextLimit + 1);

struct EngineRuntime : ::testing::Test
{
    EngineRuntime() { h.engine->prepare (48000.0, 64); }

    /** A rebuild as the processor makes it without a page: the stored graph is applied. */
    void rebuildPlaying (double value) { h.engine->rebuildElemRuntime (constantGraph (value), false); }

    EngineHarness h;
};

TEST_F (EngineRuntime, without_a_runtime_everything_answers_as_empty)
{
    EXPECT_EQ (h.engine->applyInstructions ("[]"), -1);
    EXPECT_TRUE (h.engine->gcRuntime().empty());
    h.engine->addAudioResource ("a", constantAudio (480, 0.5f));
    EXPECT_FALSE (h.engine->hasAudioResource ("a"));
    EXPECT_FALSE (h.engine->getAudioResourceDuration ("a").has_value());
    h.engine->pruneAudioResources();
    h.engine->resetRuntime();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    block.setSample (0, 3, 1.0f);
    h.engine->process (block, midi, nullptr, { 2, 2 });
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (midi.isEmpty());

    h.engine->pumpOutgoingEvents();
    EXPECT_TRUE (h.scriptsCalling ("__receiveQueuedEvents__").empty());
    EXPECT_TRUE (h.scriptsCalling ("__receiveMidiEventBatch__").empty());
}

TEST_F (EngineRuntime, a_rebuild_without_a_page_plays_the_stored_graph)
{
    rebuildPlaying (0.25);
    EXPECT_EQ (leftAt (h.processBlock (64), 10), 0.25f);
}

TEST_F (EngineRuntime, a_rebuild_with_a_page_leaves_the_graph_to_the_page_and_tells_it)
{
    h.engine->rebuildElemRuntime (constantGraph (0.25), true);
    EXPECT_EQ (h.processBlock (64).getMagnitude (0, 64), 0.0f);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! h.scriptsCalling ("__didRebuildElemRuntime__").empty(); }));
    EXPECT_EQ (h.lastArgumentOf ("__didRebuildElemRuntime__"), "");

    EXPECT_EQ (h.engine->applyInstructions (constantGraph (0.5)), ReturnCode::Ok);
    EXPECT_EQ (leftAt (h.processBlock (64), 10), 0.5f);
}

struct StoredGraphCase
{
    const char* name;
    std::string stored;
    std::string logged; // "" when nothing is logged
};

class StoredGraphs : public ::testing::TestWithParam<StoredGraphCase> {};

TEST_P (StoredGraphs, that_fail_are_logged_and_leave_a_working_runtime)
{
    EngineHarness h;
    h.engine->prepare (48000.0, 64);
    auto& log = LogCapture::get();
    const auto mark = log.mark();

    h.engine->rebuildElemRuntime (GetParam().stored, false);

    const auto written = log.since (mark);
    if (GetParam().logged.empty())
        EXPECT_EQ (written.find ("stored graph"), std::string::npos) << written;
    else
        EXPECT_NE (written.find (GetParam().logged), std::string::npos) << written;
    EXPECT_EQ (h.engine->applyInstructions (constantGraph (0.5)), ReturnCode::Ok);
}

INSTANTIATE_TEST_SUITE_P (Texts, StoredGraphs, ::testing::Values (
    StoredGraphCase { "empty_batch", "[]", "" },
    StoredGraphCase { "object", "{}", "Failed to parse stored graph instructions: bad variant access" },
    StoredGraphCase { "not_json", "graph?", "Failed to parse stored graph instructions: bad variant access" },
    StoredGraphCase { "unknown_type", R"([[0,1,"nosuchnode"]])", "Failed to re-apply stored graph instructions: Node type not recognized" },
    StoredGraphCase { "text_at_the_limit", textAtTheLimit, "" },
    StoredGraphCase { "text_beyond_the_limit", textBeyondTheLimit, "Failed to re-apply stored graph instructions: Runtime limit exceeded" }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST_F (EngineRuntime, three_rebuilds_between_two_callbacks_play_only_the_third_and_the_pump_frees_the_others)
{
    rebuildPlaying (0.1);
    EXPECT_EQ (leftAt (h.processBlock (64), 10), 0.1f);
    rebuildPlaying (0.2);
    rebuildPlaying (0.3);
    rebuildPlaying (0.4);
    EXPECT_EQ (h.engine->getPoolSize(), 4u);

    EXPECT_EQ (leftAt (h.processBlock (64), 10), 0.4f);
    // The audio thread let go of three runtimes; none of them was destroyed there.
    EXPECT_EQ (h.engine->getPoolSize(), 4u);

    h.engine->pumpOutgoingEvents();
    EXPECT_EQ (h.engine->getPoolSize(), 1u);
    EXPECT_EQ (leftAt (h.processBlock (64), 10), 0.4f);
}

TEST_F (EngineRuntime, a_runtime_the_audio_thread_still_renders_stays_in_the_pool)
{
    rebuildPlaying (0.1);
    h.processBlock (64);
    rebuildPlaying (0.2); // handed over, not yet taken
    h.engine->pumpOutgoingEvents();
    EXPECT_EQ (h.engine->getPoolSize(), 2u);
    EXPECT_EQ (leftAt (h.processBlock (64), 10), 0.2f);
}

TEST_F (EngineRuntime, a_rebuild_reuses_a_pool_slot_that_nothing_holds)
{
    rebuildPlaying (0.1);
    h.processBlock (64);
    rebuildPlaying (0.2);
    h.processBlock (64);
    rebuildPlaying (0.3); // the first runtime's slot is free again
    EXPECT_EQ (h.engine->getPoolSize(), 2u);
    EXPECT_EQ (leftAt (h.processBlock (64), 10), 0.3f);
}

// With the ring full the newest runtime used to be dropped: the audio thread went on with an
// older graph while the page's batches found no runtime. It now waits for the next pump.
TEST_F (EngineRuntime, more_rebuilds_than_the_ring_holds_still_reach_the_audio_thread_with_the_newest)
{
    for (int i = 1; i <= 10; ++i)
        rebuildPlaying (i / 10.0);

    EXPECT_EQ (leftAt (h.processBlock (64), 10), 0.8f);
    h.engine->pumpOutgoingEvents();
    EXPECT_EQ (h.engine->applyInstructions ("[]"), ReturnCode::Ok);
    EXPECT_EQ (leftAt (h.processBlock (64), 10), 1.0f);
    h.engine->pumpOutgoingEvents();
    EXPECT_EQ (h.engine->getPoolSize(), 1u);
}

// The host prepares (and so rebuilds) on its own thread, which need not be the message thread
// that pumps and applies the page's batches.
TEST_F (EngineRuntime, rebuilds_on_another_thread_meet_the_pump_and_page_batches_safely)
{
    h.engine->rebuildElemRuntime (constantGraph (0.5), true);
    std::atomic<bool> done { false };
    std::thread hostThread ([&] {
        for (int i = 0; i < 200; ++i)
            h.engine->rebuildElemRuntime (constantGraph (0.5), i % 2 == 0);
        done = true;
    });

    while (! done)
    {
        h.engine->pumpOutgoingEvents();
        const auto code = h.engine->applyInstructions (constantGraph (0.25, 500));
        EXPECT_TRUE (code == ReturnCode::Ok || code == ReturnCode::NodeAlreadyExists) << code;
        h.processBlock (64);
    }
    hostThread.join();

    // A runtime still waiting for room in the ring reaches the audio thread one pump later.
    for (int round = 0; round < 2; ++round)
    {
        h.processBlock (64);
        h.engine->pumpOutgoingEvents();
    }
    EXPECT_EQ (h.engine->getPoolSize(), 1u);
}

TEST_F (EngineRuntime, before_prepare_the_engine_renders_silence)
{
    EngineHarness unprepared;
    unprepared.engine->rebuildElemRuntime (constantGraph (0.5), false);
    EXPECT_EQ (unprepared.processBlock (64).getMagnitude (0, 64), 0.0f);
}

struct BatchCase
{
    const char* name;
    std::string json;
    std::int32_t code;
};

class InstructionBatches : public ::testing::TestWithParam<BatchCase> {};

TEST_P (InstructionBatches, return_the_runtimes_code)
{
    EngineHarness h;
    h.engine->prepare (48000.0, 64);
    h.engine->rebuildElemRuntime ("", true);
    ASSERT_EQ (h.engine->applyInstructions (R"([[0,7,"const"]])"), ReturnCode::Ok);
    EXPECT_EQ (h.engine->applyInstructions (GetParam().json), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P (Codes, InstructionBatches, ::testing::Values (
    BatchCase { "empty", "[]", ReturnCode::Ok },
    BatchCase { "unknown_type", R"([[0,8,"nosuchnode"]])", ReturnCode::UnknownNodeType },
    BatchCase { "missing_node", R"([[3,999,"value",1]])", ReturnCode::NodeNotFound },
    BatchCase { "existing_node", R"([[0,7,"const"]])", ReturnCode::NodeAlreadyExists },
    BatchCase { "wrong_kind", R"([[3,7,"value","high"]])", ReturnCode::InvalidPropertyType },
    BatchCase { "host_node_type", R"([[0,8,"revura::host_bpm"],[3,8,"fallback",true]])", ReturnCode::InvalidPropertyType },
    BatchCase { "text_at_the_limit", textAtTheLimit, ReturnCode::Ok },
    BatchCase { "text_beyond_the_limit_unparsed", textBeyondTheLimit, ReturnCode::LimitExceeded }),
    [] (const auto& test) { return std::string (test.param.name); });

TEST_F (EngineRuntime, batches_that_are_not_json_arrays_throw_and_apply_nothing)
{
    h.engine->rebuildElemRuntime ("", true);
    EXPECT_THROW (h.engine->applyInstructions ("{}"), std::bad_variant_access);
    EXPECT_THROW (h.engine->applyInstructions ("[[0,1,"), std::bad_variant_access);
    EXPECT_EQ (h.engine->applyInstructions ("[]"), ReturnCode::Ok);
}

TEST_F (EngineRuntime, gc_returns_the_nodes_no_graph_uses)
{
    h.engine->rebuildElemRuntime ("", true);
    ASSERT_EQ (h.engine->applyInstructions (constantGraph (0.5)), ReturnCode::Ok);
    ASSERT_EQ (h.engine->applyInstructions (R"([[0,300,"const"],[0,301,"const"],[5]])"), ReturnCode::Ok);
    h.processBlock (64);
    EXPECT_EQ (h.engine->gcRuntime(), (std::set<std::int32_t> { 300, 301 }));
    EXPECT_EQ (leftAt (h.processBlock (64), 10), 0.5f);
}

TEST_F (EngineRuntime, resources_keep_the_first_samples_and_the_last_duration_and_a_pruned_one_keeps_its_duration)
{
    h.engine->rebuildElemRuntime ("", true);
    h.engine->addAudioResource ("loop", constantAudio (4800, 0.5f));
    h.engine->addAudioResource ("loop", constantAudio (9600, 0.25f));
    EXPECT_TRUE (h.engine->hasAudioResource ("loop"));
    EXPECT_EQ (h.engine->getAudioResourceDuration ("loop"), 0.2);

    // A sample player triggered at once plays what was added first (past its 10 ms fade-in).
    ASSERT_EQ (h.engine->applyInstructions (R"([[0,1,"root"],[3,1,"channel",0],[3,1,"fadeInMs",0],[0,10,"sample"],[3,10,"path","loop"],
        [0,11,"const"],[3,11,"value",1],[2,10,11,0],[2,1,10,0],[4,[1]],[5]])"), ReturnCode::Ok);
    EXPECT_NEAR (leftAt (h.processBlock (2400), 2000), 0.5f, 0.02f);

    // Pruning keeps what a node holds and drops the rest, whose duration stays.
    h.engine->addAudioResource ("unused", constantAudio (9600, 0.25f));
    h.engine->pruneAudioResources();
    EXPECT_TRUE (h.engine->hasAudioResource ("loop"));
    EXPECT_FALSE (h.engine->hasAudioResource ("unused"));
    EXPECT_EQ (h.engine->getAudioResourceDuration ("unused"), 0.2);

    // A rebuild starts without resources or durations.
    h.engine->addAudioResource ("other", constantAudio (4800, 0.5f));
    h.engine->rebuildElemRuntime ("", true);
    EXPECT_FALSE (h.engine->hasAudioResource ("other"));
    EXPECT_FALSE (h.engine->getAudioResourceDuration ("loop").has_value());
}

// Loads had no total bound: each held its samples for good. Now what the samples hold of the
// instance's budget goes back exactly when they go.
TEST_F (EngineRuntime, a_resources_share_of_the_budget_goes_back_when_it_is_turned_away_pruned_or_its_runtime_goes)
{
    auto& budget = h.engine->getAudioResourceBudget();
    const auto add = [&] (const std::string& name, std::size_t frames) {
        auto share = budget.reserve (frames * sizeof (float));
        ASSERT_TRUE (share.has_value());
        h.engine->addAudioResource (name, constantAudio (frames, 0.5f), std::move (*share));
    };

    h.engine->rebuildElemRuntime ("", true);
    add ("loop", 4800);
    add ("loop", 9600); // the name is taken: these samples go at once, and their share with them
    EXPECT_EQ (budget.bytesInUse(), 4800 * sizeof (float));

    ASSERT_EQ (h.engine->applyInstructions (R"([[0,1,"root"],[3,1,"channel",0],[0,10,"sample"],[3,10,"path","loop"],[2,1,10,0],[4,[1]],[5]])"), ReturnCode::Ok);
    h.processBlock (64);
    add ("unused", 2400);
    EXPECT_EQ (budget.bytesInUse(), 7200 * sizeof (float));
    h.engine->pruneAudioResources();
    EXPECT_EQ (budget.bytesInUse(), 4800 * sizeof (float)) << "the node playing \"loop\" keeps it";

    // The old runtime holds its samples until the audio thread has let it go and the pump frees it.
    h.engine->rebuildElemRuntime ("", true);
    EXPECT_EQ (budget.bytesInUse(), 4800 * sizeof (float));
    h.processBlock (64);
    h.engine->pumpOutgoingEvents();
    EXPECT_EQ (budget.bytesInUse(), 0u);
}

} // namespace
} // namespace revura::test
