// The MIDI and parameter nodes, driven through a runtime with host event lists: what each
// passes on (seen by a probe node) and what it writes.

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using elem::BlockContext;
using elem::BlockEvent;
using elem::BlockEventList;
using elem::GraphNode;
using elem::MidiEvent;
using elem::ReturnCode;
using elem::Runtime;
using elem::testing::applyJson;
using elem::testing::BlockRenderer;

// One MIDI record as the tests write and compare it. It holds a frame time within the block and
// the three bytes widened to int, so list literals and failure output read as plain numbers.
struct Midi
{
    std::int64_t time;
    int status, data1, data2;

    // The defaulted comparison checks all four fields, which lets EXPECT_EQ compare whole vectors
    // of records.
    bool operator==(Midi const&) const = default;
};

// GoogleTest prints mismatching records through this. The status goes out in hex, and std::dec
// switches the stream back before the data bytes, which would otherwise also print in hex.
std::ostream& operator<<(std::ostream& out, Midi const& m)
{
    return out << "{t " << m.time << ", " << std::hex << m.status << std::dec << ", " << m.data1 << ", " << m.data2 << "}";
}

/** Keeps what it received in the last block: its input signals and the MIDI of its input list. */
class Probe : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    // Both vectors are rebuilt from scratch on each call, so after a render they hold only that
    // block. Each input channel is copied for numSamples frames. get<MidiEvent> yields null for
    // other event kinds, such as parameter records, so those are skipped.
    void process(BlockContext<float> const& ctx) override
    {
        signals.assign(ctx.numInputChannels, {});
        for (std::size_t c = 0; c < ctx.numInputChannels; ++c)
            signals[c].assign(ctx.inputData[c], ctx.inputData[c] + ctx.numSamples);
        midi.clear();
        for (auto const& event : *ctx.inputEvents)
            if (auto const* m = event.get<MidiEvent>())
                midi.push_back({event.time, m->status, m->data1, m->data2});
    }

    std::vector<std::vector<float>> signals;
    std::vector<Midi> midi;
};

// Records keep the order given; nothing is sorted here. The uint8_t casts keep the low eight bits,
// which leaves every value the tests pass (0 to 255) unchanged.
BlockEventList eventsOf(std::vector<Midi> const& records)
{
    BlockEventList list;
    for (auto const& m : records)
        list.push_back(BlockEvent(m.time, MidiEvent {static_cast<std::uint8_t>(m.status), static_cast<std::uint8_t>(m.data1),
                                                    static_cast<std::uint8_t>(m.data2)}));
    return list;
}

/** root 1 <- probe 2 <- what `nodes` (instructions) wires below the probe. */
class MidiGraph
{
public:
    // The runtime, the renderer and every play use this one block size, so record times from 64 on
    // fall outside the block.
    static constexpr std::size_t blockSize = 64;

    // The probe type must be registered before the batch, because its instruction [0, 2, "probe"]
    // calls the factory. The factory stores the new node in probe through the captured this, so
    // the object must stay where it was built. nodeUnderTest returns a prvalue, which C++17
    // constructs directly in the caller's variable.
    explicit MidiGraph(std::string const& nodes) : runtime(48000, blockSize), renderer(0, 1, blockSize)
    {
        runtime.registerNodeType("probe", [this](elem::NodeId id, double sr, int bs) {
            probe = std::make_shared<Probe>(id, sr, bs);
            return probe;
        });
        // nodes is spliced between the probe's creation and its connection to the root. It must
        // therefore be a comma-separated list of instructions with no trailing comma.
        EXPECT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [0, 2, "probe"], )" + nodes + R"(, [2, 1, 2, 0], [4, [1]], [5]])"),
                  ReturnCode::Ok);
    }

    /** Renders one block with these host MIDI records; returns what the node passed on. */
    std::vector<Midi> const& play(std::vector<Midi> const& records = {})
    {
        // The renderer was built with no audio inputs, hence the null input pointer; only the
        // event list feeds the graph.
        auto const list = eventsOf(records);
        renderer.render(runtime, blockSize, nullptr, &list);
        // The reference points at the probe's vector, which changes on the next play, so callers
        // that keep records across blocks copy them.
        return probe->midi;
    }

    // at throws if the node under test fed the probe fewer inputs than asked for.
    std::vector<float> const& signal(std::size_t input = 0) const { return probe->signals.at(input); }

    Runtime<float> runtime;
    BlockRenderer renderer;
    std::shared_ptr<Probe> probe;
};

/** The node under test (id 3) under the probe, fed by midinotein 4 unless it reads the host list itself. */
MidiGraph nodeUnderTest(std::string const& type, std::string const& props = "", std::string const& probeInputs = "[2, 2, 3, 0]")
{
    // midinotein and param read the host list themselves; every other type gets midinotein 4 as
    // its child. props is spliced before the probe's connections, so it must be empty or end with
    // ", ". For example, nodeUnderTest("midinoteshift", R"([3, 3, "steps", 2], )") builds [0, 3,
    // "midinoteshift"], [0, 4, "midinotein"], [2, 3, 4, 0], [3, 3, "steps", 2], [2, 2, 3, 0].
    bool const leaf = type == "midinotein" || type == "param";
    std::string const feed = leaf ? "" : R"([0, 4, "midinotein"], [2, 3, 4, 0], )";
    return MidiGraph(R"([0, 3, ")" + type + R"("], )" + feed + props + probeInputs);
}

// --- midinotein and routing -------------------------------------------------------------------

TEST(MidiNoteIn, passes_host_midi_on_unchanged_and_ignores_parameter_records)
{
    // A pitch bend on channel 3 goes through untouched. The parameter record at frame 9 is
    // dropped, while the note-on at the same frame keeps its place.
    auto graph = nodeUnderTest("midinotein");
    BlockEventList host;
    host.push_back(BlockEvent(7, MidiEvent {0xE3, 1, 2}));
    host.push_back(BlockEvent(9, elem::ParamValueEvent {0, 0.5f}));
    host.push_back(BlockEvent(9, MidiEvent {0x91, 60, 0}));
    graph.renderer.render(graph.runtime, MidiGraph::blockSize, nullptr, &host);
    EXPECT_EQ(graph.probe->midi, (std::vector<Midi> {{7, 0xE3, 1, 2}, {9, 0x91, 60, 0}}));
    EXPECT_EQ(graph.signal(), std::vector<float>(MidiGraph::blockSize, 0.0f)) << "writes no audio";
}

TEST(MidiRouting, output_lists_are_emptied_every_block)
{
    // Nothing is left over from the first block: a block with no host records yields an empty
    // list.
    auto graph = nodeUnderTest("midinoteshift");
    EXPECT_EQ(graph.play({{1, 0x90, 60, 100}}).size(), 1u);
    EXPECT_TRUE(graph.play().empty());
}

TEST(MidiRouting, records_of_two_children_merge_by_time_and_equal_times_keep_input_order)
{
    // Two shifts of the same host MIDI: +1 is input 0, +2 input 1.
    MidiGraph graph(R"([0, 3, "midinoteshift"], [0, 4, "midinoteshift"], [0, 5, "midinotein"], [3, 3, "steps", 1],
        [3, 4, "steps", 2], [2, 3, 5, 0], [2, 4, 5, 0], [2, 2, 3, 0], [2, 2, 4, 0])");
    // The host list gives frame 9 before frame 3, yet the merged output is in time order. At frame
    // 3 the +1 copy (input 0) comes before the +2 copy (input 1): note 70 gives 71 then 72, and
    // note 60 at frame 9 gives 61 then 62.
    EXPECT_EQ(graph.play({{9, 0x90, 60, 1}, {3, 0x90, 70, 1}}),
              (std::vector<Midi> {{3, 0x90, 71, 1}, {3, 0x90, 72, 1}, {9, 0x90, 61, 1}, {9, 0x90, 62, 1}}));
}

// --- midinoteallocate -------------------------------------------------------------------------

struct AllocationCase
{
    // Used as the GoogleTest case name, so it must be a valid identifier.
    char const* name;
    // Property instructions for node 3, each ending with ", ", or empty for the defaults.
    char const* props;
    std::vector<std::vector<Midi>> blocks; // host MIDI per block
    std::vector<Midi> lastBlockOut;        // what the last block passes on
};

// Prints a case by its name instead of dumping its vectors when GoogleTest reports it.
void PrintTo(AllocationCase const& c, std::ostream* out)
{
    *out << c.name;
}

// Incoming channels are ignored. In the velocity-zero case, 0x95 60 goes out on channel 0, and the
// 0x93 62 0 release leaves as 0x91, keeping the note-on status. The same note twice takes two
// channels, and each off frees the lower channel still holding it, so the third off finds none and
// is dropped.
class MidiNoteAllocate : public ::testing::TestWithParam<AllocationCase>
{
};

// Every block goes through the same graph, so voices and release order carry over from block to
// block, and out keeps only the last block. In the across-blocks case, 60, 62 and 64 take channels
// 0, 1 and 2. 62 is released at frame 60 of block one and 60 at frame 10 of block two, so 65 at
// frame 20 takes channel 1, the voice that has been free longest.
TEST_P(MidiNoteAllocate, assigns_voices)
{
    auto const& c = GetParam();
    auto graph = nodeUnderTest("midinoteallocate", c.props);
    std::vector<Midi> out;
    for (auto const& block : c.blocks)
        out = graph.play(block);
    EXPECT_EQ(out, c.lastBlockOut);
}

// In the first case two voices hold 60 on channel 0 and 64 on channel 1. 67 steals the older voice
// and goes out on channel 0, the off for the stolen 60 is dropped, and 67's off goes out on
// channel 0. Voice counts are clamped to 1..16. With 0, the second note steals channel 0; with 40,
// the seventeenth note steals channel 0 from the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiNoteAllocate,
    ::testing::Values(
        AllocationCase {"two_voices_steal_the_oldest_and_drop_offs_of_stolen_notes",
                        R"([3, 3, "voices", 2], )",
                        {{{0, 0x90, 60, 100}, {1, 0x90, 64, 100}, {2, 0x90, 67, 100}, {3, 0x80, 60, 0}, {4, 0x80, 67, 0}}},
                        {{0, 0x90, 60, 100}, {1, 0x91, 64, 100}, {2, 0x90, 67, 100}, {4, 0x80, 67, 0}}},
        AllocationCase {"velocity_zero_note_on_releases_and_keeps_its_status",
                        "",
                        {{{0, 0x95, 60, 100}, {1, 0x90, 62, 100}, {5, 0x93, 62, 0}}},
                        {{0, 0x90, 60, 100}, {1, 0x91, 62, 100}, {5, 0x91, 62, 0}}},
        AllocationCase {"all_notes_off_on_any_channel_passes_on_and_frees_every_voice",
                        R"([3, 3, "voices", 4], )",
                        {{{0, 0x90, 60, 100}, {1, 0x90, 62, 100}}, {{0, 0xB7, 123, 0}, {1, 0x90, 64, 100}, {2, 0x80, 60, 0}}},
                        {{0, 0xB7, 123, 0}, {1, 0x90, 64, 100}}},
        AllocationCase {"the_voice_released_longest_ago_is_taken_first_across_blocks",
                        R"([3, 3, "voices", 3], )",
                        {{{0, 0x90, 60, 1}, {1, 0x90, 62, 1}, {2, 0x90, 64, 1}, {60, 0x80, 62, 0}}, {{10, 0x80, 60, 0}, {20, 0x90, 65, 1}}},
                        {{10, 0x80, 60, 0}, {20, 0x91, 65, 1}}},
        AllocationCase {"the_same_note_twice_takes_two_voices_and_its_off_frees_the_lower",
                        "",
                        {{{0, 0x90, 60, 1}, {1, 0x90, 60, 1}, {2, 0x80, 60, 0}, {3, 0x80, 60, 0}, {4, 0x80, 60, 0}}},
                        {{0, 0x90, 60, 1}, {1, 0x91, 60, 1}, {2, 0x80, 60, 0}, {3, 0x81, 60, 0}}},
        AllocationCase {"other_records_are_dropped",
                        "",
                        {{{0, 0xE0, 0, 64}, {1, 0xB0, 1, 64}, {2, 0xA0, 60, 3}, {3, 0x90, 60, 1}}},
                        {{3, 0x90, 60, 1}}},
        AllocationCase {"voices_zero_becomes_one",
                        R"([3, 3, "voices", 0], )",
                        {{{0, 0x90, 60, 1}, {1, 0x90, 62, 1}}},
                        {{0, 0x90, 60, 1}, {1, 0x90, 62, 1}}},
        AllocationCase {"voices_forty_becomes_sixteen",
                        R"([3, 3, "voices", 40], )",
                        {{{0, 0x90, 40, 1}, {0, 0x90, 41, 1}, {0, 0x90, 42, 1}, {0, 0x90, 43, 1}, {0, 0x90, 44, 1}, {0, 0x90, 45, 1},
                          {0, 0x90, 46, 1}, {0, 0x90, 47, 1}, {0, 0x90, 48, 1}, {0, 0x90, 49, 1}, {0, 0x90, 50, 1}, {0, 0x90, 51, 1},
                          {0, 0x90, 52, 1}, {0, 0x90, 53, 1}, {0, 0x90, 54, 1}, {0, 0x90, 55, 1}}, {{0, 0x90, 56, 1}}},
                        {{0, 0x90, 56, 1}}}),
    [](auto const& testInfo) { return std::string(testInfo.param.name); });

// --- midinoteshift ----------------------------------------------------------------------------

struct ShiftCase
{
    char const* name;
    // JSON number text spliced into the steps instruction, so fractions and exponents reach the
    // node as written.
    char const* steps;
    Midi in, out;
};

void PrintTo(ShiftCase const& c, std::ostream* out)
{
    *out << c.name;
}

class MidiNoteShift : public ::testing::TestWithParam<ShiftCase>
{
};

// Only data1 changes, for any status, and the sum is clamped to 0..127. For example, 120 + 12 =
// 132 gives 127, and 60 - 70 = -10 gives 0.
TEST_P(MidiNoteShift, shifts_data1_of_every_record_within_0_to_127)
{
    auto const& c = GetParam();
    auto graph = nodeUnderTest("midinoteshift", std::string(R"([3, 3, "steps", )") + c.steps + "], ");
    EXPECT_EQ(graph.play({c.in}), (std::vector<Midi> {c.out}));
}

// -1.9 moves 60 to 59, so the fraction is cut toward zero rather than rounded to -2. 1e300 lands
// on 127 instead of overflowing.
INSTANTIATE_TEST_SUITE_P(Cases, MidiNoteShift,
                         ::testing::Values(ShiftCase {"up_an_octave_clamps_at_127", "12", {4, 0x90, 120, 99}, {4, 0x90, 127, 99}},
                                           ShiftCase {"down_clamps_at_0", "-70", {4, 0x80, 60, 0}, {4, 0x80, 0, 0}},
                                           ShiftCase {"controllers_shift_too", "12", {4, 0xB2, 1, 64}, {4, 0xB2, 13, 64}},
                                           ShiftCase {"fractions_truncate", "-1.9", {4, 0x90, 60, 1}, {4, 0x90, 59, 1}},
                                           ShiftCase {"huge_steps_saturate", "1e300", {4, 0x90, 0, 1}, {4, 0x90, 127, 1}}),
                         [](auto const& testInfo) { return std::string(testInfo.param.name); });

// --- properties ---------------------------------------------------------------------------------

TEST(MidiNodeProperty, a_rejected_value_leaves_the_node_unchanged)
{
    // The later batch tries the string "7". applyJson refuses it with InvalidPropertyType and the
    // earlier 2 stays, so 60 still comes out as 62.
    auto graph = nodeUnderTest("midinoteshift", R"([3, 3, "steps", 2], )");
    EXPECT_EQ(applyJson(graph.runtime, R"([[3, 3, "steps", "7"]])"), ReturnCode::InvalidPropertyType);
    EXPECT_EQ(graph.play({{0, 0x90, 60, 1}}), (std::vector<Midi> {{0, 0x90, 62, 1}}));
}

// --- midinoteunpack -----------------------------------------------------------------------------

/** A graph whose probe reads both outlets of the unpack node. */
MidiGraph unpackGraph(std::string const& props = "")
{
    // Two connections from node 3, outlet 0 then outlet 1, make probe input 0 the frequency and
    // input 1 the velocity, as the tests read them.
    return nodeUnderTest("midinoteunpack", props, "[2, 2, 3, 0], [2, 2, 3, 1]");
}

// Builds an expected block as a staircase. Each pair overwrites from its start to the end, so
// pairs must come in rising start order. steps({{10, 440}}) is ten zeros followed by 54 samples of
// 440, and steps({}) is all zeros.
std::vector<float> steps(std::vector<std::pair<std::size_t, float>> const& from, std::size_t n = MidiGraph::blockSize)
{
    std::vector<float> out(n, 0.0f);
    for (auto const& [start, value] : from)
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), value);
    return out;
}

TEST(MidiNoteUnpack, note_69_gives_440_hz_and_its_velocity_from_the_note_on_and_velocity_0_from_the_off)
{
    auto graph = unpackGraph();
    // Velocity is scaled by 127, so 100 becomes 100/127 from frame 10 until the note-off at frame
    // 30 sets it to 0. The frequency is left at 440.
    graph.play({{10, 0x90, 69, 100}, {30, 0x80, 69, 0}});
    EXPECT_EQ(graph.signal(0), steps({{10, 440.0f}}));
    EXPECT_EQ(graph.signal(1), steps({{10, 100.0f / 127.0f}, {30, 0.0f}}));

    // With no records, the next block repeats the last values from frame 0.
    graph.play();
    EXPECT_EQ(graph.signal(0), steps({{0, 440.0f}})) << "values persist across blocks";
    EXPECT_EQ(graph.signal(1), steps({}));
}

TEST(MidiNoteUnpack, frequency_follows_the_equal_tempered_scale_in_single_precision)
{
    auto graph = unpackGraph();
    // Each reading is taken between two note-ons. 81 is an octave above 69, giving exactly 880.
    // Notes 60, 0 and 127 give 440·2^((n−69)/12) to within float rounding.
    graph.play({{0, 0x90, 81, 1}, {10, 0x90, 60, 1}, {20, 0x90, 0, 1}, {30, 0x90, 127, 1}});
    EXPECT_EQ(graph.signal(0)[5], 880.0f);
    EXPECT_NEAR(graph.signal(0)[15], 261.6256f, 1e-3f);
    EXPECT_NEAR(graph.signal(0)[25], 8.175799f, 1e-5f);
    EXPECT_NEAR(graph.signal(0)[35], 12543.85f, 0.05f);
}

TEST(MidiNoteUnpack, a_note_off_sets_the_released_notes_frequency_and_all_notes_off_keeps_the_frequency)
{
    auto graph = unpackGraph();
    // The velocity-zero note-on for 57, an octave below 69, counts as a release: the frequency
    // moves to 220 and the velocity drops to 0. Controller 123 at frame 30 zeroes the velocity but
    // leaves the frequency at 440.
    graph.play({{0, 0x90, 69, 127}, {10, 0x90, 57, 0}, {20, 0x90, 69, 127}, {30, 0xB4, 123, 0}});
    EXPECT_EQ(graph.signal(0), steps({{0, 440.0f}, {10, 220.0f}, {20, 440.0f}}));
    EXPECT_EQ(graph.signal(1), steps({{0, 1.0f}, {10, 0.0f}, {20, 1.0f}, {30, 0.0f}}));
}

TEST(MidiNoteUnpack, a_channel_follows_that_channel_alone_and_other_records_are_ignored)
{
    auto graph = unpackGraph(R"([3, 3, "channel", 1], )");
    // Only channel 1 counts. 69 on channel 0 is skipped, and 81 on channel 1 gives 880. The
    // controller and pitch bend on channel 1 change nothing, and the channel-1 off at frame 40
    // zeroes the velocity.
    graph.play({{0, 0x90, 69, 127}, {10, 0x91, 81, 127}, {20, 0xB1, 1, 5}, {30, 0xE1, 0, 0}, {40, 0x81, 81, 0}});
    EXPECT_EQ(graph.signal(0), steps({{10, 880.0f}}));
    EXPECT_EQ(graph.signal(1), steps({{10, 1.0f}, {40, 0.0f}}));
}

TEST(MidiNoteUnpack, a_negative_channel_becomes_channel_0_not_any)
{
    auto graph = unpackGraph(R"([3, 3, "channel", -5], )");
    // With -5 clamped to 0, note 81 on channel 1 is skipped, and 69 on channel 0 gives 440 at
    // frame 10.
    graph.play({{0, 0x91, 81, 127}, {10, 0x90, 69, 127}});
    EXPECT_EQ(graph.signal(0), steps({{10, 440.0f}}));
}

TEST(MidiNoteUnpack, follows_one_voice_of_an_allocator)
{
    MidiGraph graph(R"([0, 3, "midinoteunpack"], [0, 4, "midinoteallocate"], [0, 5, "midinotein"], [3, 3, "channel", 1],
        [3, 4, "voices", 2], [2, 4, 5, 0], [2, 3, 4, 0], [2, 2, 3, 0], [2, 2, 3, 1])");
    // With two voices, the allocator puts 60 on channel 0 and 69 on channel 1, so the unpacker on
    // channel 1 sees only 69. It outputs 440 and velocity 1 from frame 8, and velocity 0 from the
    // off at frame 24.
    graph.play({{0, 0x90, 60, 127}, {8, 0x90, 69, 127}, {16, 0x80, 60, 0}, {24, 0x80, 69, 0}});
    EXPECT_EQ(graph.signal(0), steps({{8, 440.0f}}));
    EXPECT_EQ(graph.signal(1), steps({{8, 1.0f}, {24, 0.0f}}));
}

// --- midicc -------------------------------------------------------------------------------------

TEST(MidiCC, follows_a_controller_normalised_from_its_record_on_and_keeps_the_value)
{
    auto graph = nodeUnderTest("midicc", R"([3, 3, "control", 1], [3, 3, "normalize", true], )");
    // Control 1 is normalised, so 64 at frame 5 gives 64/127. Controller 2 is skipped, and so is
    // the note-on whose data1 is 1, since it is not a controller record. Controller 1 on channel 3
    // at 127 gives 1.0.
    graph.play({{5, 0xB0, 1, 64}, {9, 0xB0, 2, 127}, {12, 0x90, 1, 100}, {20, 0xB3, 1, 127}});
    EXPECT_EQ(graph.signal(), steps({{5, 64.0f / 127.0f}, {20, 1.0f}})) << "any channel until one is set";
    graph.play();
    EXPECT_EQ(graph.signal(), steps({{0, 1.0f}}));
}

TEST(MidiCC, with_a_channel_set_other_channels_are_ignored)
{
    auto graph = nodeUnderTest("midicc", R"([3, 3, "control", 1], [3, 3, "channel", 2], )");
    // The value is not normalised, so the record on channel 2 comes out as the raw 100.
    graph.play({{5, 0xB0, 1, 64}, {9, 0xB2, 1, 100}});
    EXPECT_EQ(graph.signal(), steps({{9, 100.0f}}));
}

TEST(MidiCC, without_a_control_follows_every_controller_and_out_of_range_controls_clamp)
{
    auto any = nodeUnderTest("midicc");
    any.play({{5, 0xB0, 1, 64}, {9, 0xB5, 74, 10}});
    EXPECT_EQ(any.signal(), steps({{5, 64.0f}, {9, 10.0f}}));

    // Control 500 is clamped to 127, so controller 1 is skipped and controller 127 gives 10.
    auto clamped = nodeUnderTest("midicc", R"([3, 3, "control", 500], )");
    clamped.play({{5, 0xB0, 1, 64}, {9, 0xB5, 127, 10}});
    EXPECT_EQ(clamped.signal(), steps({{9, 10.0f}}));
}

TEST(MidiCC, records_timed_past_the_block_are_ignored)
{
    auto graph = nodeUnderTest("midicc");
    // Frame 64 is already past the last frame (63) of a 64-frame block. Neither record is applied
    // in this block or carried into the next.
    graph.play({{64, 0xB0, 1, 64}, {1000, 0xB0, 1, 99}});
    EXPECT_EQ(graph.signal(), steps({}));
    graph.play();
    EXPECT_EQ(graph.signal(), steps({}));
}

// --- param --------------------------------------------------------------------------------------

TEST(Param, follows_the_parameter_records_of_its_index_sample_accurately)
{
    // With index 2, the 0.25 at frame 4 and the -3 at frame 32 are applied. The index-1 record and
    // the controller record are skipped, and -3 shows that values are not clamped. The next block
    // starts at -3.
    auto graph = nodeUnderTest("param", R"([3, 3, "index", 2], )");
    BlockEventList host;
    host.push_back(BlockEvent(4, elem::ParamValueEvent {2, 0.25f}));
    host.push_back(BlockEvent(8, elem::ParamValueEvent {1, 0.5f}));
    host.push_back(BlockEvent(16, MidiEvent {0xB0, 2, 99}));
    host.push_back(BlockEvent(32, elem::ParamValueEvent {2, -3.0f}));
    graph.renderer.render(graph.runtime, MidiGraph::blockSize, nullptr, &host);
    EXPECT_EQ(graph.signal(), steps({{4, 0.25f}, {32, -3.0f}}));
    graph.play();
    EXPECT_EQ(graph.signal(), steps({{0, -3.0f}}));
}

TEST(Param, records_timed_outside_the_block_take_effect_at_its_edges)
{
    auto graph = nodeUnderTest("param");
    BlockEventList host;
    host.push_back(BlockEvent(-5, elem::ParamValueEvent {0, 0.25f}));
    // The record at -5 applies from frame 0 of this block. The one at 500 applies after this block
    // and shows as 0.75 from frame 0 of the next.
    host.push_back(BlockEvent(500, elem::ParamValueEvent {0, 0.75f}));
    graph.renderer.render(graph.runtime, MidiGraph::blockSize, nullptr, &host);
    EXPECT_EQ(graph.signal(), steps({{0, 0.25f}}));
    graph.play();
    EXPECT_EQ(graph.signal(), steps({{0, 0.75f}}));
}

TEST(Param, with_midi_alone_outputs_its_initial_zero)
{
    auto graph = nodeUnderTest("param");
    // The output starts at zero, and MIDI records leave it there.
    graph.play({{0, 0x90, 60, 100}, {1, 0xB0, 0, 127}});
    EXPECT_EQ(graph.signal(), steps({}));
}

} // namespace
