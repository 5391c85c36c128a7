/*
 * Checks property validation for built-in node types and the runtime behaviour of several nodes.
 * Validation cases build a one-node batch and compare applyJson's return code. Behaviour cases use
 * SingleGraph, which wires node 2 under root 1, renders 64-frame blocks through a BlockRenderer
 * and returns the first output channel. Nodes that report to the host are read by calling
 * processQueuedEvents after each render. Clock tests move the runtime with setCurrentTime,
 * setCurrentTimeMs and reset between renders.
 */
#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

using elem::ReturnCode;
using elem::Runtime;
using elem::testing::applyJson;
using elem::testing::BlockRenderer;

// One validation case: the node type, the property key, the value as JSON text, and the code
// applyJson must return, compared as a plain int.
struct PropertyCase
{
    char const* type;
    char const* key;
    char const* value; // JSON text
    int code;
};

class NodeProperty : public ::testing::TestWithParam<PropertyCase>
{
};

TEST_P(NodeProperty, validates_kind_and_range)
{
    Runtime<float> runtime(48000, 64);
    // Registering "buffer" lets path properties that name it resolve, while "missing" names
    // nothing registered and is refused.
    runtime.addSharedResource("buffer", std::make_shared<elem::AudioBufferResource>(std::vector<float>(8, 1.0f)));
    auto const& c = GetParam();
    // For {"const", "value", "\"x\""} the batch is [[0, 1, "const"], [3, 1, "value", "x"]], which
    // creates node 1 and then sets the one property.
    auto const batch = std::string(R"([[0, 1, ")") + c.type + R"("], [3, 1, ")" + c.key + R"(", )" + c.value + "]]";
    EXPECT_EQ(applyJson(runtime, batch), c.code) << batch;
}

// Across the cases, 5 goes with a value of the wrong JSON kind, 6 with the right kind but a value
// out of range or a path naming no resource, and 0 with an accepted value. Acceptance differs by
// node: svf accepts an unknown mode string, delay takes -0.5 but not -1 or 1e15, sdelay takes -5,
// and meter takes a numeric name where scope does not.
INSTANTIATE_TEST_SUITE_P(
    BuiltIn, NodeProperty,
    ::testing::Values(PropertyCase {"const", "value", "\"x\"", 5}, PropertyCase {"const", "value", "-3.5", 0},
                      PropertyCase {"in", "channel", "\"x\"", 5}, PropertyCase {"root", "channel", "\"0\"", 5},
                      PropertyCase {"root", "channel", "-1", 0}, PropertyCase {"root", "fadeOutMs", "true", 5},
                      PropertyCase {"root", "active", "true", 0}, PropertyCase {"rand", "seed", "\"x\"", 5},
                      PropertyCase {"rand", "seed", "-1", 0}, PropertyCase {"once", "arm", "1", 5},
                      PropertyCase {"maxhold", "hold", "\"x\"", 5}, PropertyCase {"svf", "mode", "3", 5},
                      PropertyCase {"svf", "mode", "\"unheard-of\"", 0}, PropertyCase {"metro", "interval", "\"x\"", 5},
                      PropertyCase {"metro", "interval", "0", 6}, PropertyCase {"metro", "interval", "-1", 6},
                      PropertyCase {"metro", "interval", "250", 0}, PropertyCase {"scope", "name", "5", 5},
                      PropertyCase {"scope", "size", "100", 6}, PropertyCase {"scope", "size", "9000", 6},
                      PropertyCase {"scope", "size", "\"x\"", 5}, PropertyCase {"scope", "channels", "100", 6},
                      PropertyCase {"meter", "name", "5", 0}, PropertyCase {"sample", "path", "\"missing\"", 6},
                      PropertyCase {"sample", "path", "[]", 5}, PropertyCase {"sample", "path", "\"buffer\"", 0},
                      PropertyCase {"sample", "mode", "1", 5}, PropertyCase {"sample", "startOffset", "-3", 6},
                      PropertyCase {"sample", "stopOffset", "\"x\"", 5}, PropertyCase {"table", "path", "\"buffer\"", 0},
                      PropertyCase {"table", "path", "\"missing\"", 6}, PropertyCase {"add", "anything", "{}", 0},
                      PropertyCase {"delay", "size", "-1", 6}, PropertyCase {"delay", "size", "-0.5", 0}, PropertyCase {"delay", "size", "\"100\"", 5},
                      PropertyCase {"delay", "size", "1e15", 6}, PropertyCase {"delay", "size", "100", 0},
                      PropertyCase {"sdelay", "size", "-5", 0}, PropertyCase {"sdelay", "size", "null", 5},
                      PropertyCase {"sdelay", "size", "0", 0}, PropertyCase {"convolve", "path", "\"missing\"", 6},
                      PropertyCase {"convolve", "path", "3", 5}, PropertyCase {"convolve", "path", "\"buffer\"", 0},
                      PropertyCase {"tapIn", "name", "3", 5}, PropertyCase {"tapOut", "name", "[]", 5},
                      PropertyCase {"tapOut", "name", "\"loop\"", 0}, PropertyCase {"svfshelf", "mode", "1", 5},
                      PropertyCase {"svfshelf", "mode", "\"lowshelf\"", 0}, PropertyCase {"mm1p", "mode", "true", 5},
                      PropertyCase {"mm1p", "mode", "\"highpass\"", 0}));

// param refuses -1 and -0.5 but takes 3.7 and 1e30. fft takes 256, 8192 and 2048.5, and refuses
// 128, 1000, 16384, 0, negatives and 1e300; strings and null are the wrong kind.
INSTANTIATE_TEST_SUITE_P(
    MidiAndEvents, NodeProperty,
    ::testing::Values(PropertyCase {"midinoteshift", "steps", "\"12\"", 5}, PropertyCase {"midinoteshift", "steps", "-3", 0},
                      PropertyCase {"midinoteallocate", "voices", "true", 5}, PropertyCase {"midinoteallocate", "voices", "-4", 0},
                      PropertyCase {"midinoteunpack", "channel", "null", 5}, PropertyCase {"midinoteunpack", "channel", "-1", 0},
                      PropertyCase {"midicc", "channel", "\"1\"", 5}, PropertyCase {"midicc", "control", "[1]", 5},
                      PropertyCase {"midicc", "control", "500", 0}, PropertyCase {"midicc", "normalize", "1", 5},
                      PropertyCase {"midicc", "normalize", "true", 0}, PropertyCase {"param", "index", "\"0\"", 5},
                      PropertyCase {"param", "index", "-1", 6}, PropertyCase {"param", "index", "-0.5", 6},
                      PropertyCase {"param", "index", "3.7", 0}, PropertyCase {"param", "index", "1e30", 0},
                      PropertyCase {"midinotein", "anything", "{}", 0}, PropertyCase {"fft", "size", "256", 0},
                      PropertyCase {"fft", "size", "8192", 0}, PropertyCase {"fft", "size", "2048.5", 0},
                      PropertyCase {"fft", "size", "128", 6}, PropertyCase {"fft", "size", "1000", 6},
                      PropertyCase {"fft", "size", "16384", 6}, PropertyCase {"fft", "size", "0", 6},
                      PropertyCase {"fft", "size", "-512", 6}, PropertyCase {"fft", "size", "1e300", 6},
                      PropertyCase {"fft", "size", "\"x\"", 5}, PropertyCase {"fft", "size", "null", 5},
                      PropertyCase {"capture", "name", "5", 0}, PropertyCase {"mc.capture", "name", "\"cap\"", 0}));

/** Renders blocks of a single-root graph whose node 2 feeds the root; returns channel 0. */
class SingleGraph
{
public:
    // The renderer always gets 64-frame buffers whatever the runtime block size. fadeInMs 0 lets
    // the root pass the node's output at full level from the first frame. nodes must start with ",
    // " because it directly follows the root's instructions.
    explicit SingleGraph(std::string const& nodes, int blockSize = 64, std::size_t numInputs = 1)
        : runtime(48000, blockSize), renderer(numInputs, 1, 64)
    {
        EXPECT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [3, 1, "fadeInMs", 0])" + nodes + R"(, [2, 1, 2, 0], [4, [1]], [5]])"),
                  ReturnCode::Ok);
    }

    // The returned reference is the renderer's channel-0 buffer, which the next render overwrites.
    std::vector<float> const& render(std::size_t n = 64)
    {
        renderer.render(runtime, n);
        return renderer.outputs[0];
    }

    Runtime<float> runtime;
    BlockRenderer renderer;
};

TEST(Scope, reports_one_window_per_drain_once_more_than_its_size_is_buffered)
{
    // const 4 is connected before time 3, so the constant is the scope's first input and time is
    // its second.
    SingleGraph graph(R"(, [0, 2, "scope"], [0, 3, "time"], [0, 4, "const"], [2, 2, 4, 0], [2, 2, 3, 0],
        [3, 2, "size", 256], [3, 2, "channels", 2], [3, 2, "name", "sc"])");
    std::vector<elem::js::Value> events;
    // processQueuedEvents hands over each queued event as a type name and a payload; only scope
    // events may appear here.
    auto const collect = [&](std::string const& type, elem::js::Value payload) {
        EXPECT_EQ(type, "scope");
        events.push_back(std::move(payload));
    };

    for (int block = 0; block < 4; ++block) // 256 frames: not more than the size yet
    {
        graph.render();
        graph.runtime.processQueuedEvents(collect);
    }
    EXPECT_TRUE(events.empty());

    // The fifth block brings the buffer to 320 frames, more than 256, so one window is drained.
    // Time reads 10 at index 10, so the window begins at the first buffered frame.
    graph.render();
    graph.runtime.processQueuedEvents(collect);
    ASSERT_EQ(events.size(), 1u);
    auto const& payload = events[0].getObject();
    EXPECT_EQ(payload.at("source").getString(), "sc");
    auto const& channels = payload.at("data").getArray();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].getFloat32Array().size(), 256u);
    EXPECT_EQ(channels[0].getFloat32Array()[10], 1.0f);  // first input: const 1
    EXPECT_EQ(channels[1].getFloat32Array()[10], 10.0f); // second input: time
    EXPECT_EQ(graph.render()[5], 1.0f) << "passes its first input through";
}

TEST(Sample, reset_fades_every_voice_out)
{
    Runtime<float> runtime(48000, 64);
    // A 64-sample buffer of ones, played in loop mode, holds the output at 1 once the node is
    // running.
    runtime.addSharedResource("ones", std::make_shared<elem::AudioBufferResource>(std::vector<float>(64, 1.0f)));
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [3, 1, "fadeInMs", 0], [0, 2, "sample"], [0, 3, "const"],
        [2, 2, 3, 0], [3, 2, "path", "ones"], [3, 2, "mode", "loop"], [2, 1, 2, 0], [4, [1]], [5]])"), ReturnCode::Ok);
    BlockRenderer renderer(0, 1, 64);
    for (int block = 0; block < 40; ++block)
        renderer.render(runtime, 64);
    EXPECT_GT(renderer.outputs[0][63], 0.99f) << "a looping voice held open";

    runtime.reset();
    for (int block = 0; block < 100; ++block) // 10 ms time constant: 133 ms is thirteen of them
        renderer.render(runtime, 64);
    // Thirteen time constants leave about e^-13, roughly 2e-6, well under this bound.
    EXPECT_LT(renderer.outputs[0][63], 1e-3f);
}

TEST(Metro, ticks_when_its_output_rises_against_the_frame_before_across_clock_jumps)
{
    // 10 ms at 48 kHz: 480 frames, high for the first 240 of each.
    SingleGraph graph(R"(, [0, 2, "metro"], [3, 2, "interval", 10], [3, 2, "name", "m"])");
    // One block of the script: an optional reset, an optional clock jump, then one render whose
    // metro events are counted and whose first output frame is checked.
    struct Step
    {
        char const* what;
        std::int64_t jumpTo; // -1: no jump
        bool reset;
        int ticks;
        // Expected output at frame 0; a negative value skips the check, as the first step does.
        float firstFrame;
    };
    // A tick depends on the frame before the block, not on the clock. Jumping to 2500 (phase 100,
    // high) after a block ending at 363 (phase 363, low) ticks. Jumping to 4330 (phase 10) after a
    // block ending at phase 163 does not. The in-block rise starts at phase 470, low, and reaches
    // the next period's high at frame 10. A fresh node's first high frame counts as a rise, hence
    // the first tick.
    Step const steps[] = {
        {"the node's first frame is high", -1, false, 1, -1.0f},
        {"still high", -1, false, 0, 1.0f},
        {"jump into a low phase", 300, false, 0, 0.0f},
        {"jump from a low frame into the middle of a high phase", 480 * 5 + 100, false, 1, 1.0f},
        {"jump from a high frame into another high phase", 480 * 9 + 10, false, 0, 1.0f},
        {"jump from a high frame into a low phase", 480 * 9 + 250, false, 0, 0.0f},
        {"jump from low to low over period starts", 480 * 20 + 300, false, 0, 0.0f},
        {"jump into a high phase", 480 * 30 + 5, false, 1, 1.0f},
        {"reset keeps the frame before: high to high", 480 * 40 + 10, true, 0, 1.0f},
        {"a rise inside the block", 480 * 50 + 470, false, 1, 0.0f},
        {"the rest of that high phase", -1, false, 0, 1.0f},
    };
    for (auto const& step : steps)
    {
        // The reset runs before the jump in the same step. The high-to-high case then gives no
        // tick, which shows that reset keeps the frame before.
        if (step.reset)
            graph.runtime.reset();
        if (step.jumpTo >= 0)
            graph.runtime.setCurrentTime(step.jumpTo);
        auto const& out = graph.render();
        int ticks = 0;
        graph.runtime.processQueuedEvents([&](std::string const& type, elem::js::Value payload) {
            EXPECT_EQ(type, "metro");
            EXPECT_EQ(payload.getObject().at("source").getString(), "m");
            ++ticks;
        });
        EXPECT_EQ(ticks, step.ticks) << step.what;
        if (step.firstFrame >= 0.0f)
        {
            EXPECT_EQ(out[0], step.firstFrame) << step.what;
        }
    }
}

TEST(Once, passes_one_pulse_per_arming_read_at_block_start_and_rearmed_by_false_then_true)
{
    // The in node reads renderer channel 0 into once, matching SingleGraph's default of one input
    // channel.
    SingleGraph graph(R"(, [0, 2, "once"], [0, 3, "in"], [3, 3, "channel", 0], [2, 2, 3, 0])");
    struct Pulse
    {
        std::size_t from, to; // frames of the block, to exclusive (64: into the next block)
        float height;
        bool passes;
    };
    struct Step
    {
        char const* what;
        // An empty string means no batch is applied before that step's block.
        char const* arm; // property batch before the block, or empty
        std::vector<Pulse> pulses;
    };
    // Arming is read once at block start and holds for the whole block, so both pulses of the
    // second step pass and the next block stays closed. Re-arming needs false then true, and
    // several such pairs before one block arm it once. A pulse already high when armed does not
    // pass; only the next one does. After arming, a lone false leaves the node armed.
    std::vector<Step> const steps {
        {"not armed at creation", "", {{10, 20, 1.0f, false}}},
        {"armed: the pulse and a second one in the same block", R"([[3, 2, "arm", true]])", {{10, 20, 0.8f, true}, {30, 40, 1.0f, true}}},
        {"disarmed by the pulse it passed", "", {{10, 20, 1.0f, false}}},
        {"re-armed twice before one block arms once", R"([[3, 2, "arm", false], [3, 2, "arm", true], [3, 2, "arm", false], [3, 2, "arm", true]])",
         {{10, 20, 1.0f, true}}},
        {"so the next pulse stays closed", "", {{10, 20, 1.0f, false}, {30, 64, 1.0f, false}}},
        {"armed during a pulse: nothing of it, the next one passes", R"([[3, 2, "arm", false], [3, 2, "arm", true]])",
         {{0, 20, 1.0f, false}, {40, 50, 0.5f, true}}},
        {"armed again", R"([[3, 2, "arm", false], [3, 2, "arm", true]])", {}},
        {"false while armed changes nothing", R"([[3, 2, "arm", false]])", {{10, 20, 1.0f, true}}},
    };
    for (auto const& step : steps)
    {
        if (*step.arm != '\0')
        {
            ASSERT_EQ(applyJson(graph.runtime, step.arm), ReturnCode::Ok) << step.what;
        }
        // The input buffer is reused between steps, so it is zeroed first. A pulse running to 64
        // continues only because the next step writes one from frame 0.
        auto& input = graph.renderer.inputs[0];
        std::vector<float> expected(64, 0.0f);
        std::fill(input.begin(), input.end(), 0.0f);
        for (auto const& pulse : step.pulses)
            for (auto i = pulse.from; i < pulse.to; ++i)
            {
                input[i] = pulse.height;
                expected[i] = pulse.passes ? pulse.height : 0.0f;
            }
        EXPECT_EQ(graph.render(), expected) << step.what;
    }
}

TEST(MaxHold, releases_after_exactly_hold_frames_and_restarts_on_any_rise_of_reset)
{
    struct Case
    {
        char const* hold; // property value, or empty for none
        std::vector<float> x, reset, expected; // from frame 1 on (frame 0 is 0 everywhere)
    };
    std::vector<float> const peaks {0.5f, 0.2f, 0.2f, 0.2f, 0.2f, 0.9f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    std::vector<float> const runningMax {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
    std::vector<float> const noReset(peaks.size(), 0.0f);
    // hold is in milliseconds, so at 48 kHz 0.0625 is 3 frames and 0.03 is 1.44 frames. With no
    // hold or a negative one, the output keeps the running maximum. In the 3-frame case, 0.5 at
    // frame 1 is held through frame 3 before 0.2 shows. 0.9 at frame 6 lasts through frame 8,
    // since the equal 0.9 at frame 7 does not restart it, and 0.1 follows from frame 9.
    std::vector<Case> const cases {
        {"", peaks, noReset, runningMax},
        {"-5", peaks, noReset, runningMax},
        {"0", peaks, noReset, peaks},
        {"0.03", peaks, noReset, peaks}, // 1.44 frames: 1
        // 3 frames: a maximum lasts 3 frames, an equal one does not restart the count.
        {"0.0625", peaks, noReset, {0.5f, 0.5f, 0.5f, 0.2f, 0.2f, 0.9f, 0.9f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f}},
        // Every increase of the reset restarts at the input, 0.3 included; decreases do not.
        {"", {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f}, {0.0f, 0.0f, 0.3f, 0.3f, 0.7f, 0.7f, 0.2f, 0.4f, 0.4f},
         {0.9f, 0.9f, 0.7f, 0.7f, 0.5f, 0.5f, 0.5f, 0.2f, 0.2f}},
    };
    // In the reset case, the reset rises to 0.3 at frame 3 and restarts at 0.7, then rises to 0.7
    // at frame 5 and restarts at 0.5. It falls to 0.2 at frame 7 with no effect, then rises to 0.4
    // at frame 8 and restarts at 0.2.
    for (auto const& c : cases)
    {
        // The property is appended after the last connection, so it starts with ", " and has no
        // trailing comma.
        std::string const hold = *c.hold == '\0' ? "" : std::string(R"(, [3, 2, "hold", )") + c.hold + "]";
        // The two in nodes read renderer channels 0 and 1 and are connected in that order. The
        // signal is therefore maxhold's input 0 and the reset its input 1, and SingleGraph is
        // asked for two input channels to match.
        SingleGraph graph(R"(, [0, 2, "maxhold"], [0, 3, "in"], [3, 3, "channel", 0], [0, 4, "in"], [3, 4, "channel", 1],
            [2, 2, 3, 0], [2, 2, 4, 0])" + hold,
                          64, 2);
        std::copy(c.x.begin(), c.x.end(), graph.renderer.inputs[0].begin() + 1);
        std::copy(c.reset.begin(), c.reset.end(), graph.renderer.inputs[1].begin() + 1);
        auto const& out = graph.render();
        // Only the frames the case lists are compared, starting at frame 1.
        EXPECT_EQ(std::vector<float>(out.begin() + 1, out.begin() + 1 + static_cast<std::ptrdiff_t>(c.expected.size())), c.expected)
            << "hold " << c.hold;
    }
}

// time outputs the clock at each frame. Frame 3 reads 3 in the first block and 48003 after
// setCurrentTime(48000). setCurrentTimeMs(500) at 48 kHz puts frame 0 at 24000.
TEST(Time, follows_the_runtime_clock_and_setCurrentTime)
{
    SingleGraph graph(R"(, [0, 2, "time"])");
    EXPECT_EQ(graph.render()[3], 3.0f);
    graph.runtime.setCurrentTime(48000);
    EXPECT_EQ(graph.render()[3], 48003.0f);
    graph.runtime.setCurrentTimeMs(500.0);
    EXPECT_EQ(graph.render()[0], 24000.0f);
}

} // namespace
