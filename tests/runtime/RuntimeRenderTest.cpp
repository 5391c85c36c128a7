/*
 * Tests of the runtime's render path. Each test drives it with JSON batches applied through
 * applyJson, then renders blocks through BlockRenderer and reads the host outputs or the nodes it
 * captured. In the batches, [0, id, type] creates a node, [2, parent, child, outlet] wires a
 * child's outlet into a parent, and [3, id, key, value] sets a property. [4, [ids]] names the
 * active roots and [5] commits. Outlets and MidiEcho record what their process call saw, so tests
 * can check output counts, event routing and active state. Further groups cover event reports,
 * garbage collection, shared resources and commits made while another thread renders.
 */
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using elem::BlockContext;
using elem::GraphNode;
using elem::NodeId;
using elem::ReturnCode;
using elem::Runtime;
using elem::testing::applyJson;
using elem::testing::BlockRenderer;

/** Writes 1 + outlet index to each of its outputs and remembers what it was told. */
class Outlets : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    // Asks for eight outputs whatever the argument, yet the runtime may hand over fewer: the first
    // test sees three.
    std::size_t outputCount(std::size_t) const override { return 8; }

    void process(BlockContext<float> const& ctx) override
    {
        // Records how many output channels the runtime actually allocated for this block.
        outputsSeen = ctx.numOutputChannels;
        // Writing c + 1 makes each outlet recognisable in a parent's output: outlet 2 reads as
        // 3.0.
        for (std::size_t c = 0; c < ctx.numOutputChannels; ++c)
            for (std::size_t i = 0; i < ctx.numSamples; ++i)
                ctx.outputData[c][i] = static_cast<float>(c + 1);
    }

    std::atomic<std::size_t> outputsSeen {0};
};

/** Emits one MIDI record per block at time 3 (data1 = its id), and forwards what it receives. */
class MidiEcho : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    void process(BlockContext<float> const& ctx) override
    {
        // Cleared on every block, so received holds only the last rendered block's MIDI data1
        // values.
        received.clear();
        for (auto const& event : *ctx.inputEvents)
            if (auto const* midi = event.get<elem::MidiEvent>())
            {
                received.push_back(midi->data1);
                // Forwarding each received event is what lets MIDI from leaves reach nodes further
                // up the graph.
                ctx.outputEvents->push_back(event);
            }
        // Appended after the forwarded events, at time 3, so the later stable sort by time places
        // it after anything stamped earlier.
        ctx.outputEvents->push_back(elem::BlockEvent(3, elem::MidiEvent {0x90, static_cast<std::uint8_t>(getId()), 1}));
        activeSeen = ctx.active;
    }

    std::vector<int> received;
    bool activeSeen = false;
};

/** Registers a test node type whose instances the test keeps to inspect. */
template <typename Node>
void registerCapturing(Runtime<float>& runtime, char const* type, std::vector<std::shared_ptr<Node>>& made)
{
    // The factory captures made by reference, so made[0] is the first node of this type the
    // runtime creates.
    runtime.registerNodeType(type, [&made](NodeId id, double sr, int bs) {
        made.push_back(std::make_shared<Node>(id, sr, bs));
        // Returns the same shared_ptr it stores, so the test and the runtime share the node.
        return made.back();
    });
}

TEST(Render, node_gets_one_output_per_used_outlet_and_parents_read_the_right_one)
{
    Runtime<float> runtime(48000, 16);
    std::vector<std::shared_ptr<Outlets>> made;
    registerCapturing(runtime, "outlets", made);
    // Root 1 reads outlet 0 and root 2 reads outlet 2 of node 3, so node 3 needs only three
    // outputs. Consts 4 and 5 are its two children.
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [0, 2, "root"], [0, 3, "outlets"], [0, 4, "const"], [0, 5, "const"],
        [2, 3, 4, 0], [2, 3, 5, 0], [2, 1, 3, 0], [2, 2, 3, 2], [3, 1, "channel", 0], [3, 2, "channel", 1],
        [3, 1, "fadeInMs", 0], [3, 2, "fadeInMs", 0], [4, [1, 2]], [5]])"),
              ReturnCode::Ok);

    // No inputs, two outputs, 16 frames. The second render is read because a root's first frame
    // starts at gain 0.
    BlockRenderer renderer(0, 2, 16);
    renderer.render(runtime, 16);
    renderer.render(runtime, 16);
    EXPECT_EQ(made.at(0)->outputsSeen.load(), 3u);
    EXPECT_EQ(renderer.outputs[0][5], 1.0f);
    EXPECT_EQ(renderer.outputs[1][5], 3.0f);
    // numChildren counts the two const children 4 and 5.
    EXPECT_EQ(made.at(0)->getProperties().at("_internal:numChildren").getNumber(), 2.0);
}

// A node gets no more outputs than it writes: a parent reading past them reads silence. The
// outputs of an "mc." node follow its buffer's channels, also when a new path brings more.
TEST(Render, an_outlet_past_a_nodes_outputs_reads_silence)
{
    Runtime<float> runtime(48000, 16);
    std::vector<std::shared_ptr<Outlets>> made;
    registerCapturing(runtime, "outlets", made);
    // Each buffer is 64 frames. "stereo" takes the first two pointers and "three" takes all three.
    std::vector<float> ones(64, 1.0f), twos(64, 2.0f), threes(64, 3.0f);
    float const* channels[] = {ones.data(), twos.data(), threes.data()};
    runtime.addSharedResource("stereo", std::make_shared<elem::AudioBufferResource>(channels, 2, 64));
    runtime.addSharedResource("three", std::make_shared<elem::AudioBufferResource>(channels, 3, 64));

    // Root 1 sums outlet 9 of the 8-output node, outlet 1 of a const, outlet 1 of midinoteunpack
    // (its velocity, 0) and outlet 2 of an mc.table reading the stereo buffer: all silent.
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [3, 1, "fadeInMs", 0], [0, 2, "add"], [2, 1, 2, 0],
        [0, 3, "outlets"], [0, 4, "const"], [3, 4, "value", 5], [0, 5, "midinoteunpack"],
        [0, 6, "mc.table"], [3, 6, "path", "stereo"], [0, 7, "const"], [3, 7, "value", 0.5], [2, 6, 7, 0],
        [2, 2, 3, 9], [2, 2, 4, 1], [2, 2, 5, 1], [2, 2, 6, 2], [4, [1]], [5]])"),
              ReturnCode::Ok);
    BlockRenderer renderer(0, 1, 16);
    renderer.render(runtime, 16);
    renderer.render(runtime, 16);
    // Outlet 9 lies past eight outputs, yet the node is not given ten.
    EXPECT_EQ(made.at(0)->outputsSeen.load(), 8u) << "no more than it writes";
    EXPECT_EQ(renderer.outputs[0][15], 0.0f);

    // A three-channel buffer gives the mc.table a third output at the next commit.
    ASSERT_EQ(applyJson(runtime, R"([[3, 6, "path", "three"], [5]])"), ReturnCode::Ok);
    renderer.render(runtime, 16);
    EXPECT_EQ(renderer.outputs[0][15], 3.0f);
}

TEST(Render, roots_sum_on_their_channel_and_skip_channels_the_host_lacks)
{
    Runtime<float> runtime(48000, 8);
    // Roots 1 and 2 both play on channel 0, giving 0.25 + 0.5 = 0.75. Root 3 asks for channel 7 of
    // a one-channel host and is skipped without an error.
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [0, 2, "root"], [0, 3, "root"], [0, 4, "const"], [0, 5, "const"],
        [3, 4, "value", 0.25], [3, 5, "value", 0.5],
        [2, 1, 4, 0], [2, 2, 5, 0], [2, 3, 5, 0],
        [3, 1, "channel", 0], [3, 2, "channel", 0], [3, 3, "channel", 7],
        [3, 1, "fadeInMs", 0], [3, 2, "fadeInMs", 0], [3, 3, "fadeInMs", 0], [4, [1, 2, 3]], [5]])"),
              ReturnCode::Ok);
    BlockRenderer renderer(0, 1, 8);
    renderer.render(runtime, 8);
    EXPECT_EQ(renderer.outputs[0][0], 0.0f); // a zero-length fade still starts at gain 0
    EXPECT_EQ(renderer.outputs[0][1], 0.75f);
}

TEST(Render, root_and_in_channels_are_taken_toward_zero_and_a_root_without_one_is_silent)
{
    // Root 1 plays an "in" reading host input 1 (0.5) or, at its channel -0.5, input 0 (0.25).
    struct Case
    {
        char const* properties;
        std::vector<float> expected; // frame 1 of outputs 0 and 1
    };
    // Channels go toward zero: -0.5 becomes 0 and 1.9 becomes 1. Absent, -1 and 2 all leave the
    // root silent. The "in" node's 1.5 becomes input 1, and in the last case -0.5 becomes input 0.
    for (auto const& c : {Case {"", {0.0f, 0.0f}}, Case {R"(, [3, 1, "channel", 0])", {0.5f, 0.0f}},
                          Case {R"(, [3, 1, "channel", -0.5])", {0.5f, 0.0f}}, Case {R"(, [3, 1, "channel", 1.9])", {0.0f, 0.5f}},
                          Case {R"(, [3, 1, "channel", -1])", {0.0f, 0.0f}}, Case {R"(, [3, 1, "channel", 2])", {0.0f, 0.0f}},
                          Case {R"(, [3, 1, "channel", 0], [3, 2, "channel", -0.5])", {0.25f, 0.0f}}})
    {
        SCOPED_TRACE(c.properties);
        Runtime<float> runtime(48000, 4);
        // Each case's properties are spliced in after the wiring and before the root list and
        // commit.
        ASSERT_EQ(applyJson(runtime, std::string(R"([[0, 1, "root"], [3, 1, "fadeInMs", 0], [0, 2, "in"], [3, 2, "channel", 1.5],
            [2, 1, 2, 0])") + c.properties + R"(, [4, [1]], [5]])"),
                  ReturnCode::Ok);
        // Frame 1 is checked because frame 0 of a zero-length fade is still at gain 0.
        BlockRenderer renderer(2, 2, 4);
        renderer.inputs[0].assign(4, 0.25f);
        renderer.inputs[1].assign(4, 0.5f);
        renderer.render(runtime, 4);
        EXPECT_EQ(renderer.outputs[0][1], c.expected[0]);
        EXPECT_EQ(renderer.outputs[1][1], c.expected[1]);
    }
}

TEST(Render, a_node_shared_with_a_root_on_a_missing_channel_renders_for_the_others)
{
    // Root 3 (active, highest id: first in render order) plays on channel 7, which the host
    // lacks, so its graph is skipped; the accumulator it shares with root 2 still counts on.
    Runtime<float> runtime(48000, 4);
    // Const 4 has no value and outputs 1, as the block-size test shows. The accumulator thus
    // counts 1 to 4 over the first block and 5 to 8 over the second: it advanced once per frame.
    ASSERT_EQ(applyJson(runtime, R"([[0, 2, "root"], [0, 3, "root"], [0, 4, "const"], [0, 5, "const"], [0, 6, "accum"],
        [3, 5, "value", 0], [2, 6, 4, 0], [2, 6, 5, 0], [2, 2, 6, 0], [2, 3, 6, 0],
        [3, 2, "channel", 0], [3, 3, "channel", 7], [3, 2, "fadeInMs", 0], [3, 3, "fadeInMs", 0], [4, [2, 3]], [5]])"),
              ReturnCode::Ok);
    BlockRenderer renderer(0, 1, 4);
    renderer.render(runtime, 4);
    renderer.render(runtime, 4);
    EXPECT_EQ(renderer.outputs[0], (std::vector<float> {5, 6, 7, 8}));
}

TEST(Render, a_root_that_has_faded_out_is_skipped_with_its_graph)
{
    // Once root 1 has faded out its graph is not rendered at all, so 0 x NaN from the square
    // root of -1 never reaches the output.
    Runtime<float> runtime(48000, 4);
    // sqrt of const -1 gives NaN, which reaches frame 3 of the first render while root 1 is
    // active.
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [0, 2, "sqrt"], [0, 3, "const"], [3, 3, "value", -1], [2, 2, 3, 0], [2, 1, 2, 0],
        [3, 1, "fadeInMs", 0], [3, 1, "fadeOutMs", 0], [4, [1]], [5]])"),
              ReturnCode::Ok);
    BlockRenderer renderer(0, 1, 4);
    renderer.render(runtime, 4);
    EXPECT_TRUE(std::isnan(renderer.outputs[0][3]));
    // An empty root list deactivates root 1, and its zero fadeOutMs lets it reach silence at once.
    ASSERT_EQ(applyJson(runtime, R"([[4, []], [5]])"), ReturnCode::Ok);
    renderer.render(runtime, 4); // fades out within its first frame
    renderer.render(runtime, 4);
    EXPECT_EQ(renderer.outputs[0], std::vector<float>(4, 0.0f));
}

TEST(Render, chunk_longer_than_the_block_size_renders_silence)
{
    Runtime<float> runtime(48000, 8);
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [0, 2, "const"], [2, 1, 2, 0], [3, 1, "fadeInMs", 0], [4, [1]], [5]])"), ReturnCode::Ok);
    BlockRenderer renderer(0, 1, 64);
    // Prefilled with 9 so the test proves the runtime writes zeros rather than leaving the buffer
    // untouched.
    renderer.outputs[0].assign(64, 9.0f);
    // 64 frames exceeds the runtime's block size of 8, so the whole chunk comes back silent. An
    // 8-frame chunk afterwards renders normally.
    renderer.render(runtime, 64);
    for (float const x : renderer.outputs[0])
        ASSERT_EQ(x, 0.0f);
    renderer.render(runtime, 8);
    EXPECT_EQ(renderer.outputs[0][7], 1.0f);
}

TEST(Render, runtime_of_block_size_zero_renders_silence)
{
    // The runtime has a block size of zero, so every host chunk is longer than it and comes back
    // as silence.
    Runtime<float> runtime(48000, 0);
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [0, 2, "const"], [2, 1, 2, 0], [4, [1]], [5]])"), ReturnCode::Ok);
    BlockRenderer renderer(0, 1, 16);
    renderer.outputs[0].assign(16, 9.0f);
    renderer.render(runtime, 16);
    for (float const x : renderer.outputs[0])
        ASSERT_EQ(x, 0.0f);
}

TEST(Render, host_inputs_reach_in_nodes)
{
    Runtime<float> runtime(48000, 4);
    // Root 1 plays host input 1 and reads 0.4 at frame 3. Root 3's "in" asks for input 5, which a
    // two-input host lacks, so output 1 stays 0.
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [0, 2, "in"], [0, 3, "root"], [0, 4, "in"], [2, 1, 2, 0], [2, 3, 4, 0],
        [3, 2, "channel", 1], [3, 4, "channel", 5], [3, 3, "channel", 1],
        [3, 1, "fadeInMs", 0], [3, 3, "fadeInMs", 0], [4, [1, 3]], [5]])"), ReturnCode::Ok);
    BlockRenderer renderer(2, 2, 4);
    renderer.inputs[1] = {0.1f, 0.2f, 0.3f, 0.4f};
    renderer.render(runtime, 4);
    EXPECT_EQ(renderer.outputs[0][3], 0.4f);
    EXPECT_EQ(renderer.outputs[1][3], 0.0f);
}

TEST(Render, childless_nodes_see_the_host_inputs_and_in_with_children_picks_child_channel)
{
    // Root 1: "add" without children sums the host inputs. Root 3: "in" with children, channel 1,
    // is its second child.
    Runtime<float> runtime(48000, 4);
    // With no children, "add" sums the host inputs: 1 + 0.4 = 1.4. With children, "in" channel 1
    // picks its second child, const 0.75.
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [0, 2, "add"], [2, 1, 2, 0], [0, 3, "root"], [3, 3, "channel", 1],
        [0, 4, "in"], [3, 4, "channel", 1], [0, 5, "const"], [3, 5, "value", 0.5], [0, 6, "const"], [3, 6, "value", 0.75],
        [2, 4, 5, 0], [2, 4, 6, 0], [2, 3, 4, 0], [3, 1, "fadeInMs", 0], [3, 3, "fadeInMs", 0], [4, [1, 3]], [5]])"),
              ReturnCode::Ok);
    BlockRenderer renderer(2, 2, 4);
    renderer.inputs[0] = {1, 1, 1, 1};
    renderer.inputs[1] = {0.1f, 0.2f, 0.3f, 0.4f};
    renderer.render(runtime, 4);
    EXPECT_EQ(renderer.outputs[0][3], 1.4f);
    EXPECT_EQ(renderer.outputs[1][3], 0.75f);
}

TEST(Events, lists_route_from_children_to_parents_sorted_by_time)
{
    Runtime<float> runtime(48000, 8);
    std::vector<std::shared_ptr<MidiEcho>> made;
    registerCapturing(runtime, "echo", made);
    // The tree is root 1 over echo 10, and echo 10 over echoes 11 and 12. Only the leaves receive
    // the host MIDI.
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [0, 10, "echo"], [0, 11, "echo"], [0, 12, "echo"],
        [2, 1, 10, 0], [2, 10, 11, 0], [2, 10, 12, 0], [4, [1]], [5]])"), ReturnCode::Ok);

    elem::BlockEventList hostMidi;
    hostMidi.push_back(elem::BlockEvent(1, elem::MidiEvent {0x90, 60, 100}));
    BlockRenderer renderer(0, 1, 8);
    // The host list goes in as the block's input events, with note 60 at time 1.
    renderer.render(runtime, 8, nullptr, &hostMidi);

    // Returns an empty pointer for an id no echo node has.
    auto const find = [&](NodeId id) {
        for (auto const& node : made)
            if (node->getId() == id)
                return node;
        return std::shared_ptr<MidiEcho>();
    };
    EXPECT_EQ(find(11)->received, (std::vector<int> {60}));
    EXPECT_EQ(find(12)->received, (std::vector<int> {60}));
    // Leaves' lists merged in input order, then stably sorted by time.
    EXPECT_EQ(find(10)->received, (std::vector<int> {60, 60, 11, 12}));
    EXPECT_TRUE(find(10)->activeSeen);
}

TEST(Events, only_nodes_under_active_roots_report)
{
    Runtime<float> runtime(48000, 8);
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [0, 2, "meter"], [0, 3, "const"], [2, 1, 2, 0], [2, 2, 3, 0],
        [3, 2, "name", "m"], [4, [1]], [5]])"), ReturnCode::Ok);
    BlockRenderer renderer(0, 1, 8);
    int reported = 0;
    // Checks each report's type and the meter's name in its payload, and counts the calls.
    auto const count = [&](std::string const& type, elem::js::Value payload) {
        EXPECT_EQ(type, "meter");
        EXPECT_EQ(payload.getObject().at("source").getString(), "m");
        ++reported;
    };
    renderer.render(runtime, 8);
    // Reports queued during render are only delivered when processQueuedEvents drains them.
    runtime.processQueuedEvents(count);
    EXPECT_EQ(reported, 1);

    ASSERT_EQ(applyJson(runtime, R"([[4, []], [5]])"), ReturnCode::Ok);
    // With no active root, the meter under root 1 adds no report.
    renderer.render(runtime, 8);
    runtime.processQueuedEvents(count);
    EXPECT_EQ(reported, 1);
}

TEST(GarbageCollection, frees_nodes_no_sequence_uses_once_the_audio_side_let_go)
{
    Runtime<float> runtime(48000, 8);
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [0, 2, "const"], [2, 1, 2, 0], [3, 1, "fadeOutMs", 0],
        [0, 9, "const"], [4, [1]], [5]])"), ReturnCode::Ok);
    // Node 9 is never wired under a root, so the first gc frees it straight away.
    EXPECT_EQ(runtime.gc(), (std::set<NodeId> {9}));

    BlockRenderer renderer(0, 1, 8);
    renderer.render(runtime, 8);
    ASSERT_EQ(applyJson(runtime, R"([[0, 3, "root"], [3, 3, "channel", 0], [4, [3]], [5]])"), ReturnCode::Ok);
    renderer.render(runtime, 8); // root 1 fades out in one frame
    EXPECT_TRUE(runtime.gc().empty()) << "root 1 stays in the sequence until the next rebuild";

    ASSERT_EQ(applyJson(runtime, R"([[0, 4, "root"], [3, 4, "channel", 0], [4, [4]], [5]])"), ReturnCode::Ok);
    // The new sequence is committed but not yet picked up by a render, so root 1 is still in use.
    EXPECT_TRUE(runtime.gc().count(1) == 0) << "the audio thread still renders the old sequence";
    renderer.render(runtime, 8);
    // After one render the audio side has let go of the old sequence, so root 1 and its const 2
    // are freed.
    EXPECT_EQ(runtime.gc(), (std::set<NodeId> {1, 2}));
    // Ids 1 and 2 can be created again once they have been freed.
    EXPECT_EQ(applyJson(runtime, R"([[0, 1, "root"], [0, 2, "const"]])"), ReturnCode::Ok);
}

TEST(GarbageCollection, graphs_rebuilt_on_storage_of_returned_sequences_render_only_their_own_nodes)
{
    // Each commit reuses the storage of a sequence the audio side returned: a smaller graph
    // after a larger one, and a larger one after that, must hear nothing of the earlier ones.
    Runtime<float> runtime(48000, 8);
    BlockRenderer renderer(0, 1, 8);
    std::string const graphs[] = {
        R"([[0, 1, "root"], [3, 1, "channel", 0], [3, 1, "fadeInMs", 0], [3, 1, "fadeOutMs", 0], [0, 2, "add"], [0, 3, "const"], [3, 3, "value", 1],
            [0, 4, "const"], [3, 4, "value", 10], [0, 5, "mul"], [2, 5, 3, 0], [2, 5, 4, 0], [2, 2, 5, 0], [2, 2, 4, 0], [2, 1, 2, 0], [4, [1]], [5]])",
        R"([[0, 11, "root"], [3, 11, "channel", 0], [3, 11, "fadeInMs", 0], [3, 11, "fadeOutMs", 0], [0, 12, "const"], [3, 12, "value", 2], [2, 11, 12, 0], [4, [11]], [5]])",
        R"([[0, 21, "root"], [3, 21, "channel", 0], [3, 21, "fadeInMs", 0], [3, 21, "fadeOutMs", 0], [0, 22, "add"], [0, 23, "const"], [3, 23, "value", 3],
            [0, 24, "const"], [3, 24, "value", 4], [0, 25, "add"], [2, 25, 23, 0], [2, 22, 25, 0], [2, 22, 24, 0], [2, 21, 22, 0], [4, [21]], [5]])",
        R"([[0, 31, "root"], [3, 31, "channel", 0], [3, 31, "fadeInMs", 0], [3, 31, "fadeOutMs", 0], [0, 32, "const"], [3, 32, "value", -1], [2, 31, 32, 0], [4, [31]], [5]])"};
    // Graph 0 gives 1 x 10 + 10 = 20, graph 1 gives 2, graph 2 gives (3) + 4 = 7 and graph 3 gives
    // -1. Any node left from an earlier graph would change these sums.
    float const expected[] = {20.0f, 2.0f, 7.0f, -1.0f};
    for (int round = 0; round < 3; ++round)
        for (std::size_t g = 0; g < std::size(graphs); ++g)
        {
            SCOPED_TRACE("round " + std::to_string(round) + ", graph " + std::to_string(g));
            ASSERT_EQ(applyJson(runtime, graphs[g]), ReturnCode::Ok);
            for (int block = 0; block < 3; ++block) // the old root fades out in its first frame
                renderer.render(runtime, 8);
            // Drains queued events so nothing from earlier rounds builds up.
            runtime.processQueuedEvents([](std::string const&, elem::js::Value) {});
            EXPECT_EQ(renderer.outputs[0][7], expected[g]);
            // Frees the previous graph's nodes, so later commits run on storage the audio side has
            // returned.
            runtime.gc();
        }
}

TEST(Resources, are_write_once_and_pruned_when_unused)
{
    Runtime<float> runtime(48000, 8);
    std::vector<float> const first {1.0f, 1.0f}, second {2.0f};
    EXPECT_TRUE(runtime.addSharedResource("s", std::make_shared<elem::AudioBufferResource>(first)));
    // A name can be added once only: the second "s" is refused and the first buffer stays.
    EXPECT_FALSE(runtime.addSharedResource("s", std::make_shared<elem::AudioBufferResource>(second)));
    EXPECT_TRUE(runtime.addSharedResource("unused", std::make_shared<elem::AudioBufferResource>(second)));

    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "table"], [3, 1, "path", "s"]])"), ReturnCode::Ok);
    // A path naming no resource is a bad value, and a number for the path is a bad type.
    EXPECT_EQ(applyJson(runtime, R"([[3, 1, "path", "missing"]])"), ReturnCode::InvalidPropertyValue);
    EXPECT_EQ(applyJson(runtime, R"([[3, 1, "path", 5]])"), ReturnCode::InvalidPropertyType);

    // Pruning leaves only "s", the buffer node 1's path names, and drops "unused".
    runtime.pruneSharedResources();
    EXPECT_EQ(runtime.getSharedResources().keys(), (std::vector<std::string> {"s"}));
}

TEST(Threads, commits_and_gc_while_the_audio_thread_renders)
{
    Runtime<float> runtime(48000, 32);
    std::atomic<bool> running {true};
    std::thread audio([&] {
        // The renderer is created and used only on the audio thread.
        BlockRenderer renderer(0, 2, 32);
        while (running.load())
            renderer.render(runtime, 32);
    });

    for (int round = 0; round < 300; ++round)
    {
        // Ids grow every round, so no batch reuses a node id from an earlier round.
        auto const root = 1000 + round;
        auto const batch = "[[0," + std::to_string(root) + ",\"root\"],[3," + std::to_string(root) + ",\"channel\",0],[0," + std::to_string(root + 100000) +
                           ",\"phasor\"],[0," + std::to_string(root + 200000) + ",\"const\"],[2," + std::to_string(root) +
                           "," + std::to_string(root + 100000) + ",0],[2," + std::to_string(root + 100000) + "," +
                           std::to_string(root + 200000) + ",0],[3," + std::to_string(root) +
                           ",\"fadeOutMs\",0.01],[4,[" + std::to_string(root) + "]],[5]]";
        // Each round commits a new root. The previous root, with its 0.01 ms fade-out, drops out
        // while gc and event draining run beside the rendering thread.
        ASSERT_EQ(applyJson(runtime, batch), ReturnCode::Ok);
        runtime.gc();
        runtime.processQueuedEvents([](std::string const&, elem::js::Value) {});
    }
    // The render loop is stopped and joined before runtime goes out of scope at the end of the
    // test.
    running.store(false);
    audio.join();
}

} // namespace
