// The capture, mc.capture and fft nodes through a runtime: what they pass through, when they
// report and what their events hold, including their bounds.

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using elem::ReturnCode;
using elem::Runtime;
using elem::testing::applyJson;
using elem::testing::BlockRenderer;

// One event as the runtime delivered it: its type string and its payload, kept in the order
// received.
struct Event
{
    std::string type;
    elem::js::Value payload;
};

/** root 1 <- node 2; the host's input 0 is the gate (node 3, "in"), node 4 is "time". */
class EventGraph
{
public:
    // The nodes string is spliced between the fixed nodes and the edge that puts node 2 under root
    // 1, so it must start with a comma and create node 2. The batch must apply with
    // ReturnCode::Ok.
    EventGraph(std::string const& nodes, double sampleRate = 48000, std::size_t blockSizeToUse = 64)
        : runtime(sampleRate, static_cast<int>(blockSizeToUse)), renderer(1, 1, blockSizeToUse), blockSize(blockSizeToUse)
    {
        EXPECT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "channel", 0], [3, 1, "fadeInMs", 0], [0, 3, "in"], [3, 3, "channel", 0],
            [0, 4, "time"])" + nodes + R"(, [2, 1, 2, 0], [4, [1]], [5]])"),
                  ReturnCode::Ok);
    }

    /** Renders one block with the gate high on frames [from, to) of the block; drains events when asked. */
    void render(std::size_t from = 0, std::size_t to = 0, bool drain = true)
    {
        // The gate is one rectangular pulse: render(10, 64) on 64-frame blocks raises frames 10 to
        // 63, and the defaults (0, 0) leave the whole block low.
        for (std::size_t i = 0; i < blockSize; ++i)
            renderer.inputs[0][i] = i >= from && i < to ? 1.0f : 0.0f;
        renderer.render(runtime, blockSize);
        // With drain false, events stay queued in the runtime until a later drain.
        // events_wait_for_the_next_drain depends on this.
        if (drain)
            this->drain();
    }

    void drain()
    {
        // Appends every event this call delivers, in delivery order. As the tests below show, one
        // call yields at most one event from a capture node.
        runtime.processQueuedEvents([this](std::string const& type, elem::js::Value payload) { events.push_back({type, std::move(payload)}); });
    }

    // Uses at(), so a missing event or key throws instead of reading past the end. It assumes a
    // capture payload whose "data" is one Float32Array.
    elem::js::Float32Array const& captured(std::size_t index) const
    {
        return events.at(index).payload.getObject().at("data").getFloat32Array();
    }

    Runtime<float> runtime;
    BlockRenderer renderer;
    std::size_t blockSize;
    // Never cleared, so indexes count from the first event of the whole test.
    std::vector<Event> events;
};

// The capture node's first child, node 3, is the gate and its second, node 4, is the signal. The
// time node's running frame count makes each recorded value equal its frame number.
constexpr char const* captureOfTime = R"(, [0, 2, "capture"], [3, 2, "name", "cap"], [2, 2, 3, 0], [2, 2, 4, 0])";

// --- capture ------------------------------------------------------------------------------------

TEST(Capture, reports_the_frames_recorded_while_the_gate_was_high_in_the_block_where_it_falls)
{
    EventGraph graph(captureOfTime);
    // High from frame 10: 54 frames, time values 10 to 63.
    graph.render(10, 64);
    graph.render(0, 64);
    EXPECT_TRUE(graph.events.empty()) << "nothing until the gate falls";
    // The gate falls at frame 44 of the third block, so the recording holds 54 + 64 + 44 frames,
    // starting at value 10.
    graph.render(0, 44);
    ASSERT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.events[0].type, "capture");
    EXPECT_EQ(graph.events[0].payload.getObject().at("source").getString(), "cap");
    auto const& data = graph.captured(0);
    ASSERT_EQ(data.size(), 54u + 64u + 44u);
    for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(data[i], static_cast<float>(10 + i));
    // The third block starts at frame 128, and the time value is passed to the output unchanged.
    EXPECT_EQ(graph.renderer.outputs[0][5], 128.0f + 5.0f) << "passes x through";
}

TEST(Capture, recordings_that_end_between_two_drains_come_out_as_one)
{
    EventGraph graph(captureOfTime);
    for (std::size_t i = 0; i < 64; ++i)
        graph.renderer.inputs[0][i] = (i >= 2 && i < 5) || (i >= 20 && i < 22) ? 1.0f : 0.0f;
    graph.renderer.render(graph.runtime, 64);
    graph.drain();
    ASSERT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.captured(0), (elem::js::Float32Array {2, 3, 4, 20, 21}));
}

TEST(Capture, events_wait_for_the_next_drain)
{
    EventGraph graph(captureOfTime);
    // Recordings of frames 0 to 9 of block 0 and frames 64 to 83 of block 1 are both queued. Index
    // 9 holds the end of the first and index 10 the start of the second.
    graph.render(0, 10, false);
    graph.render(0, 20, false);
    graph.drain();
    ASSERT_EQ(graph.events.size(), 1u);
    ASSERT_EQ(graph.captured(0).size(), 30u);
    EXPECT_EQ(graph.captured(0)[9], 9.0f);
    EXPECT_EQ(graph.captured(0)[10], 64.0f);
    graph.drain();
    EXPECT_EQ(graph.events.size(), 1u) << "one event per call";
}

TEST(Capture, without_a_signal_input_is_silent_and_reports_nothing)
{
    // Only the gate child is given, and no signal child.
    EventGraph graph(R"(, [0, 2, "capture"], [2, 2, 3, 0])");
    graph.render(0, 10);
    graph.render(0, 0);
    EXPECT_TRUE(graph.events.empty());
    EXPECT_EQ(graph.renderer.outputs[0], std::vector<float>(64, 0.0f));
}

TEST(Capture, a_recording_the_ring_cannot_hold_undrained_is_cut_at_the_ring_size)
{
    EventGraph graph(captureOfTime, 48000, 512);
    std::size_t const ringSize = std::size_t {1} << 16; // 48000 rounded up: far more than the 16 ms between drains
    // 138 blocks of 512 frames, all high and never drained, come to 70,656 frames, past the
    // 65,536-frame ring.
    for (std::size_t b = 0; b < ringSize / 512 + 10; ++b)
        graph.render(0, 512, false);
    graph.render(0, 0);
    ASSERT_EQ(graph.events.size(), 1u);
    auto const& data = graph.captured(0);
    ASSERT_EQ(data.size(), ringSize);
    EXPECT_EQ(data.back(), static_cast<float>(ringSize - 1)) << "the first frames are kept, contiguous";

    // After the low block has drained the cut recording, a fresh 3-frame pulse is reported at its
    // own length.
    graph.render(0, 3);
    ASSERT_EQ(graph.events.size(), 2u) << "the next recording starts afresh";
    EXPECT_EQ(graph.captured(1).size(), 3u);
}

TEST(Capture, a_drained_recording_may_outgrow_the_ring_up_to_sixty_seconds)
{
    // Here every block is drained. 130 blocks of 500 frames at 1 kHz give 65,000 frames, which are
    // cut to the first 60,000 (values 0 to 59,999).
    EventGraph graph(captureOfTime, 1000, 500); // 60 s at 1 kHz: 60,000 frames
    for (int b = 0; b < 130; ++b) // 65 s of gate
        graph.render(0, 500);
    graph.render(0, 0);
    ASSERT_EQ(graph.events.size(), 1u);
    auto const& data = graph.captured(0);
    ASSERT_EQ(data.size(), 60000u);
    EXPECT_EQ(data.back(), 59999.0f);
}

// --- mc.capture ---------------------------------------------------------------------------------

TEST(MultiChannelCapture, records_every_signal_and_passes_each_to_its_output)
{
    // Children are gate (3), time (4) and a constant -1 (5). Each signal after the gate gets its
    // own array in data, in child order.
    EventGraph graph(R"(, [0, 2, "mc.capture"], [0, 5, "const"], [3, 5, "value", -1], [2, 2, 3, 0], [2, 2, 4, 0], [2, 2, 5, 0])");
    graph.render(4, 7);
    ASSERT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.events[0].type, "mc.capture");
    EXPECT_FALSE(graph.events[0].payload.getObject().count("source")) << "no name, no source";
    auto const& data = graph.events[0].payload.getObject().at("data").getArray();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].getFloat32Array(), (elem::js::Float32Array {4, 5, 6}));
    EXPECT_EQ(data[1].getFloat32Array(), (elem::js::Float32Array {-1, -1, -1}));
    // Output 0 carries the first signal, time, so frame 9 reads 9.
    EXPECT_EQ(graph.renderer.outputs[0][9], 9.0f);
}

TEST(MultiChannelCapture, with_the_gate_alone_is_silent_and_reports_nothing)
{
    EventGraph graph(R"(, [0, 2, "mc.capture"], [2, 2, 3, 0])");
    graph.render(0, 10);
    graph.render(0, 0);
    EXPECT_TRUE(graph.events.empty());
    EXPECT_EQ(graph.renderer.outputs[0], std::vector<float>(64, 0.0f));
}

// --- fft ----------------------------------------------------------------------------------------

/** An fft of the host's input 0 with the given size; returns the events of each drain. */
class FftGraph : public EventGraph
{
public:
    // Node 3, the host's input 0, is the fft's only child, and blocks are 256 frames.
    explicit FftGraph(std::string const& props) : EventGraph(R"(, [0, 2, "fft"], [2, 2, 3, 0])" + props, 48000, 256) {}

    // Feeds whole blocks, so frames is rounded up to a multiple of blockSize. Position carries
    // across calls, so the signal stays continuous from one feed to the next.
    void feed(std::size_t frames, float (*signal)(std::size_t), bool drain = true)
    {
        for (std::size_t start = 0; start < frames; start += blockSize)
        {
            for (std::size_t i = 0; i < blockSize; ++i)
                renderer.inputs[0][i] = signal(position++);
            renderer.render(runtime, blockSize);
            if (drain)
                this->drain();
        }
    }

    elem::js::Float32Array const& part(std::size_t event, char const* which) const
    {
        return events.at(event).payload.getObject().at("data").getObject().at(which).getFloat32Array();
    }

    // Takes the magnitude of each bin with hypot. The strict comparison keeps the lowest bin on
    // ties.
    std::size_t peakBin(std::size_t event) const
    {
        auto const& re = part(event, "real");
        auto const& im = part(event, "imag");
        std::size_t best = 0;
        for (std::size_t k = 1; k < re.size(); ++k)
            if (std::hypot(re[k], im[k]) > std::hypot(re[best], im[best]))
                best = k;
        return best;
    }

    std::size_t position = 0;
};

// Completes exactly 32 cycles every 1024 samples, so all its energy falls on bin 32 of a
// 1024-point transform.
float sineAtBin32Of1024(std::size_t n)
{
    return static_cast<float>(std::sin(2.0 * std::numbers::pi * 32.0 * static_cast<double>(n) / 1024.0));
}

float constantHalf(std::size_t)
{
    return 0.5f;
}

TEST(Fft, reports_nothing_until_size_frames_arrived_then_the_peak_bin_of_a_sine)
{
    FftGraph graph(R"(, [3, 2, "name", "spec"])"); // default size 1024
    // 768 frames are three blocks, one short of a 1024-frame window.
    graph.feed(768, sineAtBin32Of1024);
    EXPECT_TRUE(graph.events.empty());
    graph.feed(256, sineAtBin32Of1024);
    ASSERT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.events[0].type, "fft");
    EXPECT_EQ(graph.events[0].payload.getObject().at("source").getString(), "spec");
    // 1024 / 2 + 1 = 513 bins, from 0 through the Nyquist bin.
    EXPECT_EQ(graph.part(0, "real").size(), 513u);
    EXPECT_EQ(graph.part(0, "imag").size(), 513u);
    EXPECT_EQ(graph.peakBin(0), 32u);
    // Unnormalised: a unit sine through the window (mean 0.35875) peaks near N/2 x 0.35875.
    EXPECT_NEAR(std::hypot(graph.part(0, "real")[32], graph.part(0, "imag")[32]), 512.0 * 0.35875, 4.0);
    // The output block is the fourth, whose frame 7 is input sample 768 + 7.
    EXPECT_EQ(graph.renderer.outputs[0][7], sineAtBin32Of1024(1024 - 256 + 7)) << "passes its input through";
}

TEST(Fft, a_constant_peaks_at_entry_zero_of_real)
{
    FftGraph graph(R"(, [3, 2, "size", 256])");
    graph.feed(256, constantHalf);
    ASSERT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.peakBin(0), 0u);
    // Expected value is 0.5 x 0.35875 x 255, about 45.7, with a tolerance of 0.5.
    EXPECT_NEAR(graph.part(0, "real")[0], 0.5 * 0.35875 * 255.0, 0.5);
    EXPECT_EQ(graph.part(0, "imag")[0], 0.0f);
}

TEST(Fft, one_window_per_drain_without_overlap)
{
    FftGraph graph(R"(, [3, 2, "size", 256])");
    // 768 undrained frames at size 256 leave three whole windows queued.
    graph.feed(768, constantHalf, false);
    for (int call = 0; call < 4; ++call)
        graph.drain();
    // Four drains yield only three events: each drain releases one window, and no window overlaps
    // another.
    EXPECT_EQ(graph.events.size(), 3u);
}

TEST(Fft, a_new_size_takes_effect_at_the_next_window)
{
    FftGraph graph(R"(, [3, 2, "size", 512])");
    graph.feed(512, constantHalf);
    ASSERT_EQ(applyJson(graph.runtime, R"([[3, 2, "size", 256]])"), ReturnCode::Ok);
    graph.feed(256, constantHalf);
    ASSERT_EQ(graph.events.size(), 2u);
    EXPECT_EQ(graph.part(0, "real").size(), 257u);
    // The first window used the old size (512 / 2 + 1 = 257 bins) and the next uses the new one
    // (256 / 2 + 1 = 129).
    EXPECT_EQ(graph.part(1, "real").size(), 129u);
}

TEST(Fft, without_children_analyses_the_host_input)
{
    // As any childless node, it sees the host's inputs as its own.
    EventGraph graph(R"(, [0, 2, "fft"], [3, 2, "size", 256])");
    for (int b = 0; b < 4; ++b)
        graph.render(0, 64);
    EXPECT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.renderer.outputs[0], std::vector<float>(64, 1.0f));
}

} // namespace
