// Filters, oscillators, delays, taps and convolution: the behaviour the reference fixtures do
// not reach (long impulse responses, chunk sizes, tap ordering, out-of-range inputs).

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using elem::ReturnCode;
using elem::Runtime;
using elem::testing::applyJson;
using elem::testing::BlockRenderer;
using elem::testing::noise;

// Every Graph's runtime and renderer use this block length. The sample-delay test that needs
// blocks of 8 builds its own runtime instead.
constexpr int blockSize = 64;

/** A runtime whose roots (ids 1 and 101, channels 0 and 1) start at full gain. The caller's
    nodes follow; node 2 feeds root 1 and node 102, when present, root 101. */
struct Graph
{
    // The renderer has two host inputs and two outputs. A test can drive a signal on input 0 and a
    // control such as a delay length or a filter coefficient on input 1, and read root 101 on
    // output 1.
    explicit Graph(std::string const& nodes, bool secondRoot = false) : runtime(48000, blockSize), renderer(2, 2, blockSize)
    {
        // Registered before any batch so the convolver test can switch to it later. With the
        // kernel {1, 0.5}, a constant 1 gives 1 on the first frame and 1.5 from then on.
        runtime.addSharedResource("ir/short", std::make_shared<elem::AudioBufferResource>(std::vector<float> {1.0f, 0.5f}));
        // Root 1 is created, given no fade and sent to channel 0 before any of the caller's nodes.
        std::string batch = R"([[0, 1, "root"], [3, 1, "fadeInMs", 0], [3, 1, "channel", 0])";
        if (secondRoot)
            batch += R"(, [0, 101, "root"], [3, 101, "fadeInMs", 0], [3, 101, "channel", 1])";
        // The caller's text is spliced in as further instructions, so it must begin with a comma
        // and must create node 2. Node 2 is then appended as child 0 of root 1.
        batch += nodes + R"(, [2, 1, 2, 0])";
        // The batch ends by activating the root list and committing. With secondRoot, the caller
        // must also have created node 102.
        batch += secondRoot ? R"(, [2, 101, 102, 0], [4, [1, 101]], [5]])" : R"(, [4, [1]], [5]])";
        // The batch text is printed with any failure so a malformed instruction can be found.
        EXPECT_EQ(applyJson(runtime, batch), ReturnCode::Ok) << batch;
        // A zero-length fade still starts at gain 0 on the very first frame: render it away.
        renderer.render(runtime, 1);
    }

    // Renders n frames, by default a whole block. The convolution test passes shorter counts to
    // vary how frames arrive.
    void render(std::size_t n = blockSize) { renderer.render(runtime, n); }

    /** Copies into the host input (assigning the vector would move the renderer's storage away). */
    void setInput(std::size_t channel, std::vector<float> const& values)
    {
        // The values must be no longer than the channel. A shorter vector overwrites only the
        // first frames, which is all a render of that many frames takes.
        std::copy(values.begin(), values.end(), renderer.inputs[channel].begin());
    }

    // Runs at 48 kHz with blocks of 64 frames.
    Runtime<float> runtime;
    BlockRenderer renderer;
};

// Node 3 forwards host input 0 into the convolver. The output is gathered chunk by chunk and
// checked frame by frame against a direct sum over the whole impulse response.
TEST(Convolve, long_impulse_responses_match_direct_convolution_in_any_chunk_size)
{
    // Lengths that end in the direct head, in each FFT stage and past every stage's first block.
    for (std::size_t const length : {1u, 63u, 64u, 65u, 200u, 1000u, 1100u, 9000u, 20000u})
    {
        SCOPED_TRACE("impulse response of " + std::to_string(length));
        Graph graph(R"(, [0, 2, "convolve"], [0, 3, "in"], [3, 3, "channel", 0], [2, 2, 3, 0])");
        auto const impulseResponse = noise(length, 7);
        // The resource is added after the graph is built, so the path set next is what gives the
        // convolver its response.
        graph.runtime.addSharedResource("ir/long", std::make_shared<elem::AudioBufferResource>(impulseResponse));
        ASSERT_EQ(applyJson(graph.runtime, R"([[3, 2, "path", "ir/long"], [5]])"), ReturnCode::Ok);

        // The input runs 3000 frames past the response, so the check covers frames where every tap
        // overlaps input, not only the start-up.
        auto const input = noise(length + 3000, 11);
        std::vector<float> output;
        // Chunk lengths cycle through sizes below and at the 64-frame block. Successive renders
        // therefore start at offsets that do not line up with block boundaries.
        std::size_t const chunks[] = {1, 7, 64, 13, 50, 64, 3};
        for (std::size_t at = 0, c = 0; at < input.size(); ++c)
        {
            // Cut to what remains of the input, so the final render never reads past its end.
            auto const n = std::min(chunks[c % std::size(chunks)], input.size() - at);
            graph.setInput(0, std::vector<float>(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + n)));
            graph.render(n);
            // Only the first n frames of the output belong to this render.
            output.insert(output.end(), graph.renderer.outputs[0].begin(), graph.renderer.outputs[0].begin() + static_cast<long>(n));
            at += n;
        }

        int failures = 0;
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            // Summed in double over t up to min(length − 1, i). Frames before the response has
            // fully entered see only the taps that already have input.
            double expected = 0.0;
            for (std::size_t t = 0; t < length && t <= i; ++t)
                expected += static_cast<double>(impulseResponse[t]) * input[i - t];
            // The tolerance grows with the square root of the length: about 1e-4 × (1 + 94.9) ≈
            // 0.0096 for 9000 taps, and 2e-4 for one tap. failures only counts on a mismatch, so
            // at most the first five misses are printed.
            if (std::abs(output[i] - expected) > 1e-4 * (1.0 + std::sqrt(static_cast<double>(length))) && failures++ < 5)
                ADD_FAILURE() << "frame " << i << ": got " << output[i] << ", want " << expected;
        }
    }
}

TEST(Convolve, is_silent_until_a_path_is_set)
{
    // A constant 1 feeds the convolver, which has no path yet.
    Graph graph(R"(, [0, 2, "convolve"], [0, 3, "const"], [3, 3, "value", 1], [2, 2, 3, 0])");
    graph.render();
    EXPECT_EQ(graph.renderer.outputs[0][10], 0.0f);
    ASSERT_EQ(applyJson(graph.runtime, R"([[3, 2, "path", "ir/short"], [5]])"), ReturnCode::Ok);
    graph.render();
    // Frame 0 is 1, not 1.5, so the constant from before the path was set does not reach the
    // kernel's second tap.
    EXPECT_EQ(graph.renderer.outputs[0][0], 1.0f);
    EXPECT_EQ(graph.renderer.outputs[0][10], 1.5f);
}

/** tapOut of input 0 on root 1 and tapIn on root 101, in either render order. */
class TapDelay : public ::testing::TestWithParam<bool>
{
};

// With tapInFirst the tapIn instructions come first in the batch. Either way, block k of root 101
// must equal block k − 1 of the input, and block 0 must be silent.
TEST_P(TapDelay, tapIn_hears_its_tapOut_exactly_one_block_later)
{
    bool const tapInFirst = GetParam();
    std::string const tapOut = R"(, [0, 2, "tapOut"], [0, 3, "in"], [3, 3, "channel", 0], [2, 2, 3, 0], [3, 2, "name", "echo"])";
    std::string const tapIn = R"(, [0, 102, "tapIn"], [3, 102, "name", "echo"])";
    Graph graph(tapInFirst ? tapIn + tapOut : tapOut + tapIn, true);

    // Starts as silence because the tapIn has nothing published before the first block.
    std::vector<float> previous(blockSize, 0.0f);
    for (int block = 0; block < 4; ++block)
    {
        auto const input = noise(blockSize, static_cast<unsigned>(block));
        graph.setInput(0, input);
        graph.render();
        // Compared exactly: the tapOut must not alter the signal it passes on.
        EXPECT_EQ(graph.renderer.outputs[0], input) << "tapOut passes its input through";
        EXPECT_EQ(graph.renderer.outputs[1], previous) << "block " << block;
        previous = input;
    }
}

INSTANTIATE_TEST_SUITE_P(RenderOrder, TapDelay, ::testing::Values(false, true));

// Each check follows two renders, since a tapIn hears what its tapOut published one block earlier.
TEST(Taps, a_tapIn_without_its_tapOut_is_silent_and_renaming_moves_the_tap)
{
    Graph graph(R"(, [0, 2, "tapOut"], [0, 3, "const"], [3, 3, "value", 0.25], [2, 2, 3, 0], [3, 2, "name", "a"],
        [0, 102, "tapIn"], [3, 102, "name", "b"])",
                true);
    graph.render();
    graph.render();
    EXPECT_EQ(graph.renderer.outputs[1][5], 0.0f);

    // Renaming the tapOut to b, not the tapIn, must move the published signal to where the tapIn
    // reads.
    ASSERT_EQ(applyJson(graph.runtime, R"([[3, 2, "name", "b"], [5]])"), ReturnCode::Ok);
    graph.render();
    graph.render();
    EXPECT_EQ(graph.renderer.outputs[1][5], 0.25f);
}

TEST(Taps, a_tapOut_passes_and_publishes_its_first_input_only)
{
    // Both constants are children of the tapOut. Only child 0, the 0.25, is passed on and
    // published.
    Graph graph(R"(, [0, 2, "tapOut"], [0, 3, "const"], [3, 3, "value", 0.25], [0, 4, "const"], [3, 4, "value", 0.75],
        [2, 2, 3, 0], [2, 2, 4, 0], [3, 2, "name", "a"], [0, 102, "tapIn"], [3, 102, "name", "a"])",
                true);
    graph.render();
    graph.render();
    EXPECT_EQ(graph.renderer.outputs[0][5], 0.25f);
    EXPECT_EQ(graph.renderer.outputs[1][5], 0.25f);
}

TEST(Taps, refuse_a_name_once_every_slot_is_taken)
{
    Runtime<float> runtime(48000, blockSize);
    std::string batch = "[";
    // Creates maxNames tapOut nodes, ids 1 to maxNames, named t0 onwards, taking every slot in one
    // batch.
    for (std::size_t n = 0; n < elem::TapTable::maxNames; ++n)
        batch += (n == 0 ? "" : ",") + std::string("[0, ") + std::to_string(n + 1) + R"(, "tapOut"], [3, )" + std::to_string(n + 1) +
                 R"(, "name", "t)" + std::to_string(n) + "\"]";
    ASSERT_EQ(applyJson(runtime, batch + "]"), ReturnCode::Ok);
    // A name not yet held is refused with InvalidPropertyValue.
    EXPECT_EQ(applyJson(runtime, R"([[0, 1000, "tapIn"], [3, 1000, "name", "one too many"]])"), ReturnCode::InvalidPropertyValue);
    EXPECT_EQ(applyJson(runtime, R"([[3, 1000, "name", "t5"]])"), ReturnCode::Ok) << "a name already in use shares its slot";
}

TEST(Delay, reads_between_frames_and_clamps_its_length_to_the_size)
{
    // Lengths (input 1): 0 passes through, 2.5 interpolates, 1000 clamps to 10, NaN has no read
    // point and goes NaN (written into the line too). Below one frame the read blends the input
    // with the latest frame: interpolating towards the slot about to be overwritten would bring
    // back the impulse `size` frames later.
    struct LengthCase
    {
        float length;
        std::vector<float> expected; // output frames 0..11 for an impulse at frame 0
    };
    // Each case's length comes from host input 1 for the whole block, with feedback 0 and size 10.
    // Length 0.25 gives 0.75 of the impulse on frame 0 and 0.25 on frame 1. Length 2.5 splits it
    // evenly between frames 2 and 3. Length 1000 acts as 10, so the impulse returns on frame 10.
    std::vector<LengthCase> const cases {
        {0.0f, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0.25f, {0.75f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2.5f, {0, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1000.0f, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {std::nanf(""), std::vector<float>(12, std::nanf(""))},
    };
    // NaN never equals itself, so NaN frames match only when both are NaN.
    auto const same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (auto const& c : cases)
    {
        SCOPED_TRACE("length " + std::to_string(c.length));
        // The delay's children are the length from host input 1, the feedback constant 0, and the
        // signal from host input 0.
        Graph graph(R"(, [0, 2, "delay"], [0, 3, "in"], [3, 3, "channel", 1], [0, 4, "const"], [3, 4, "value", 0],
            [0, 5, "in"], [3, 5, "channel", 0], [2, 2, 3, 0], [2, 2, 4, 0], [2, 2, 5, 0], [3, 2, "size", 10])");
        std::fill(graph.renderer.inputs[1].begin(), graph.renderer.inputs[1].end(), c.length);
        graph.renderer.inputs[0][0] = 1.0f;
        graph.render();
        auto const& out = graph.renderer.outputs[0];
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), out.begin(), same))
            << ::testing::PrintToString(std::vector<float>(out.begin(), out.begin() + 12));
    }
}

TEST(Delay, a_nan_length_outputs_nan_for_that_frame_alone)
{
    // Length NaN on frame 0 only (no read point: nothing is read, the frame and its slot go NaN),
    // then 0, which passes the input through.
    Graph graph(R"(, [0, 2, "delay"], [0, 3, "in"], [3, 3, "channel", 1], [0, 4, "const"], [3, 4, "value", 0.5],
        [0, 5, "in"], [3, 5, "channel", 0], [2, 2, 3, 0], [2, 2, 4, 0], [2, 2, 5, 0], [3, 2, "size", 10])");
    graph.renderer.inputs[1][0] = std::nanf("");
    // Frame 0 writes NaN into its slot. Later frames read with length 0, pass the input through,
    // and never read that slot back.
    std::fill(graph.renderer.inputs[0].begin(), graph.renderer.inputs[0].end(), 0.25f);
    graph.render();
    auto const& out = graph.renderer.outputs[0];
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(std::vector<float>(out.begin() + 1, out.end()), std::vector<float>(out.size() - 1, 0.25f));
}

TEST(Delay, feedback_is_clamped_to_plus_or_minus_one_and_a_zero_length_writes_the_input_alone)
{
    // Input 0 the signal, input 1 the length, size 4; feedback 3 acts as 1 and -3 as -1.
    for (auto const [feedback, sign] : {std::pair {3.0f, 1.0f}, std::pair {-3.0f, -1.0f}})
    {
        SCOPED_TRACE("feedback " + std::to_string(feedback));
        Graph graph(R"(, [0, 2, "delay"], [0, 3, "in"], [3, 3, "channel", 1], [0, 4, "const"], [3, 4, "value", )" + std::to_string(feedback) +
                    R"(], [0, 5, "in"], [3, 5, "channel", 0], [2, 2, 3, 0], [2, 2, 4, 0], [2, 2, 5, 0], [3, 2, "size", 4])");
        std::fill(graph.renderer.inputs[1].begin(), graph.renderer.inputs[1].end(), 4.0f);
        graph.renderer.inputs[1][0] = 0.0f; // frame 0 outputs and writes the impulse alone
        graph.renderer.inputs[0][0] = 1.0f;
        graph.render();
        // Frame 0 outputs and writes 1. Frame 4 reads it and writes 0 + feedback × 1, clamped to
        // ±1. Frame 8 reads sign and writes sign × sign, which frame 12 reads. Unclamped, frame 8
        // would be ±3. Had frame 0 written input plus feedback × output, frame 4 would be 2 or 0,
        // not 1.
        EXPECT_EQ(std::vector<float>(graph.renderer.outputs[0].begin(), graph.renderer.outputs[0].begin() + 13),
                  (std::vector<float> {1, 0, 0, 0, 1, 0, 0, 0, sign, 0, 0, 0, sign * sign}));
    }
}

TEST(Delay, is_one_block_long_without_a_size_and_size_zero_outputs_the_length)
{
    // No size property: the length is the constant 100, the feedback is 0, and the signal comes
    // from input 0.
    Graph unsized(R"(, [0, 2, "delay"], [0, 3, "const"], [3, 3, "value", 100], [0, 4, "const"], [3, 4, "value", 0],
        [0, 5, "in"], [3, 5, "channel", 0], [2, 2, 3, 0], [2, 2, 4, 0], [2, 2, 5, 0])");
    // The impulse sits on frame 5 of this block, which is frame 6 of the stream after the
    // constructor's single frame.
    unsized.renderer.inputs[0][5] = 1.0f;
    unsized.render();
    std::fill(unsized.renderer.inputs[0].begin(), unsized.renderer.inputs[0].end(), 0.0f);
    // The second block is silent, so its frame 5 can only hold the impulse delayed by exactly 64
    // frames.
    unsized.render();
    // The length 100 is clamped to the line's 64 frames (the graph rendered one frame before).
    EXPECT_EQ(unsized.renderer.outputs[0][5], 1.0f);
    // Every other frame of the second block is 0, so only one copy arrived.
    EXPECT_EQ(std::count(unsized.renderer.outputs[0].begin(), unsized.renderer.outputs[0].end(), 0.0f), blockSize - 1);

    // Size 0 with length 2.5 and feedback 0.5. The output is the length itself on every frame,
    // whatever the signal.
    Graph empty(R"(, [0, 2, "delay"], [0, 3, "const"], [3, 3, "value", 2.5], [0, 4, "const"], [3, 4, "value", 0.5],
        [0, 5, "in"], [3, 5, "channel", 0], [2, 2, 3, 0], [2, 2, 4, 0], [2, 2, 5, 0], [3, 2, "size", 0])");
    empty.renderer.inputs[0][0] = 1.0f;
    empty.render();
    EXPECT_EQ(empty.renderer.outputs[0], std::vector<float>(blockSize, 2.5f));
}

TEST(SampleDelay, size_zero_passes_through_and_a_new_size_restarts_from_silence)
{
    // At size 0, a constant 1 input passes straight through.
    Graph graph(R"(, [0, 2, "sdelay"], [0, 3, "const"], [3, 3, "value", 1], [2, 2, 3, 0], [3, 2, "size", 0])");
    graph.render();
    EXPECT_EQ(graph.renderer.outputs[0][0], 1.0f);
    // After the size changes to 3, the constant ones seen earlier must not return: three frames of
    // 0 come first.
    ASSERT_EQ(applyJson(graph.runtime, R"([[3, 2, "size", 3], [5]])"), ReturnCode::Ok);
    graph.render();
    EXPECT_EQ(std::vector<float>(graph.renderer.outputs[0].begin(), graph.renderer.outputs[0].begin() + 5),
              (std::vector<float> {0, 0, 0, 1, 1}));
}

TEST(SampleDelay, a_negative_size_reads_ahead_in_the_block_it_has_just_written)
{
    // Block of 8: the second block's input is 9..16. A size of -2 has a line of 8 frames, -6 one
    // of 2, and -8 or beyond one of a single frame.
    struct Case
    {
        char const* size;
        std::vector<float> expected;
    };
    // Tracing −2: frame i of the second block outputs input i + 2, so 11 for i = 0, until the
    // block's end wraps to 9 and 10. At −6 the block's last two inputs alternate. At −0.5 the
    // input passes through.
    for (auto const& c : {Case {"-2", {11, 12, 13, 14, 15, 16, 9, 10}}, Case {"-6", {15, 16, 15, 16, 15, 16, 15, 16}},
                          Case {"-8", std::vector<float>(8, 16.0f)}, Case {"-1e9", std::vector<float>(8, 16.0f)},
                          Case {"-0.5", {9, 10, 11, 12, 13, 14, 15, 16}}})
    {
        SCOPED_TRACE(c.size);
        // A runtime with blocks of 8 instead of Graph. The zero gain of the very first frame falls
        // in the first block, whose output is not checked.
        Runtime<float> runtime(48000, 8);
        ASSERT_EQ(applyJson(runtime, std::string(R"([[0, 1, "root"], [3, 1, "channel", 0], [3, 1, "fadeInMs", 0], [0, 2, "sdelay"],
            [3, 2, "size", )") + c.size + R"(], [0, 3, "in"], [2, 2, 3, 0], [2, 1, 2, 0], [4, [1]], [5]])"),
                  ReturnCode::Ok);
        BlockRenderer renderer(1, 1, 8);
        // Two blocks, inputs 1..8 then 9..16. Only the second block's output is compared.
        for (float first : {1.0f, 9.0f})
        {
            for (std::size_t i = 0; i < 8; ++i)
                renderer.inputs[0][i] = first + static_cast<float>(i);
            renderer.render(runtime, 8);
        }
        EXPECT_EQ(renderer.outputs[0], c.expected);
    }
}

TEST(BlepOscillators, stay_finite_and_bounded_for_rates_up_to_the_sample_rate)
{
    // Each waveform runs at 0, 440 and 12000 Hz for 20 blocks. Every frame must be finite and
    // within ±2.5.
    for (char const* type : {"blepsaw", "blepsquare", "bleptriangle"})
        for (float const rate : {0.0f, 440.0f, 12000.0f})
        {
            SCOPED_TRACE(std::string(type) + " at " + std::to_string(rate));
            Graph graph(std::string(R"(, [0, 2, ")") + type + R"("], [0, 3, "in"], [3, 3, "channel", 0], [2, 2, 3, 0])");
            std::fill(graph.renderer.inputs[0].begin(), graph.renderer.inputs[0].end(), rate);
            for (int block = 0; block < 20; ++block)
            {
                graph.render();
                for (float const y : graph.renderer.outputs[0])
                    ASSERT_TRUE(std::isfinite(y) && std::abs(y) <= 2.5f) << y;
            }
        }
}

TEST(BlepOscillators, a_negative_rate_runs_the_phase_down_without_bound)
{
    // Pages keep their rates positive; a negative one is not wrapped, so the saw ramps away:
    // at -4800 Hz the phase is -2 after 20 frames and the saw there 356.
    Graph graph(R"(, [0, 2, "blepsaw"], [0, 3, "in"], [3, 3, "channel", 0], [2, 2, 3, 0])");
    // At 48 kHz, −4800 Hz moves the phase by −0.1 per frame.
    std::fill(graph.renderer.inputs[0].begin(), graph.renderer.inputs[0].end(), -4800.0f);
    graph.render();
    EXPECT_NEAR(graph.renderer.outputs[0][20], 356.0f, 0.01f);
}

TEST(OnePoleFilter, stays_stable_for_any_coefficient_and_splits_the_signal)
{
    for (float const g : {-1.0f, 0.0f, 0.5f, 1.0f, 800.0f, INFINITY})
    {
        SCOPED_TRACE("g " + std::to_string(g));
        // Node 20, with no mode set, and the highpass node 21 share the coefficient on host input
        // 1 and the signal on input 0, and node 2 adds them. Node 102 is a lone filter on root 101
        // whose output must stay within ±2.
        Graph graph(R"(, [0, 2, "add"], [0, 20, "mm1p"], [0, 21, "mm1p"], [3, 21, "mode", "highpass"],
            [0, 3, "in"], [3, 3, "channel", 1], [0, 4, "in"], [3, 4, "channel", 0],
            [2, 20, 3, 0], [2, 20, 4, 0], [2, 21, 3, 0], [2, 21, 4, 0], [2, 2, 20, 0], [2, 2, 21, 0],
            [0, 102, "mm1p"], [2, 102, 3, 0], [2, 102, 4, 0])",
                    true);
        // setInput only touches channel 0, so the coefficient filled here stays for all 50 blocks.
        std::fill(graph.renderer.inputs[1].begin(), graph.renderer.inputs[1].end(), g);
        for (int block = 0; block < 50; ++block)
        {
            graph.setInput(0, noise(blockSize, static_cast<unsigned>(block)));
            graph.render();
            for (int i = 0; i < blockSize; ++i)
            {
                // The sum must match the input to 1e-5 on every frame, including for g = 800 and g
                // = INFINITY.
                ASSERT_NEAR(graph.renderer.outputs[0][static_cast<std::size_t>(i)], graph.renderer.inputs[0][static_cast<std::size_t>(i)], 1e-5f)
                    << "lowpass + highpass is the input";
                ASSERT_LE(std::abs(graph.renderer.outputs[1][static_cast<std::size_t>(i)]), 2.0f);
            }
        }
    }
}

TEST(ShelfFilter, zero_decibels_leaves_the_signal_alone_in_every_mode)
{
    for (char const* mode : {"peak", "lowshelf", "highshelf"})
    {
        SCOPED_TRACE(mode);
        // After the mode come the constants 1000, 0.707 and 0, the last being the zero-decibel
        // gain, then host input 0.
        Graph graph(std::string(R"(, [0, 2, "svfshelf"], [3, 2, "mode", ")") + mode + R"("], [0, 3, "const"], [3, 3, "value", 1000],
            [0, 4, "const"], [3, 4, "value", 0.707], [0, 5, "const"], [3, 5, "value", 0], [0, 6, "in"], [3, 6, "channel", 0],
            [2, 2, 3, 0], [2, 2, 4, 0], [2, 2, 5, 0], [2, 2, 6, 0])");
        graph.setInput(0, noise(blockSize, 3));
        graph.render();
        // With a 0 dB gain, each mode must return the input within 1e-6.
        for (int i = 0; i < blockSize; ++i)
            EXPECT_NEAR(graph.renderer.outputs[0][static_cast<std::size_t>(i)], graph.renderer.inputs[0][static_cast<std::size_t>(i)], 1e-6f);
    }
}

} // namespace
