// Sequencers, sample players, sample sequences and the multichannel resource nodes: property
// rules, the faults of the official runtime mended here (outputs written past their end, silent
// outputs left stale, reads outside a buffer, a last step never played, a division by an empty
// length) and the stretcher's tempo and pitch.

#include "RuntimeTestSupport.h"
#include "resources/SampleSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using elem::ReturnCode;
using elem::testing::applyJson;

constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586;

/** A runtime whose roots 1.. (channel c fed by the node named in feeds[c]) start at full gain. */
class Rig
{
public:
    Rig(int blockSize, std::size_t numOutputs) : runtime(sampleRate, blockSize), renderer(1, numOutputs, static_cast<std::size_t>(blockSize)), block(blockSize) {}

    void addBuffer(std::string const& name, std::vector<std::vector<float>> const& channels)
    {
        std::vector<float const*> pointers;
        for (auto const& channel : channels)
            pointers.push_back(channel.data());
        runtime.addSharedResource(name, std::make_shared<elem::AudioBufferResource>(pointers.data(), channels.size(), channels[0].size()));
    }

    /** Applies the nodes, then roots over feeds: {node id, outlet} per host channel. */
    int build(std::string const& nodes, std::vector<std::pair<int, int>> const& feeds)
    {
        std::string batch = "[" + nodes;
        std::string roots;
        for (std::size_t c = 0; c < feeds.size(); ++c)
        {
            auto const root = std::to_string(90000 + c);
            batch += ",[0," + root + R"(,"root"],[3,)" + root + R"(,"fadeInMs",0],[3,)" + root + R"(,"channel",)" +
                     std::to_string(c) + "],[2," + root + "," + std::to_string(feeds[c].first) + "," + std::to_string(feeds[c].second) + "]";
            roots += (c == 0 ? "" : ",") + root;
        }
        auto const code = applyJson(runtime, batch + ",[4,[" + roots + "]],[5]]");
        return code;
    }

    /** Renders frames in blocks; input 0 follows `input` (frame -> value). Outputs per channel. */
    std::vector<std::vector<float>> render(std::size_t frames, std::function<float(std::size_t)> const& input = nullptr)
    {
        std::vector<std::vector<float>> outputs(renderer.outputs.size());
        for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(block))
        {
            for (std::size_t i = 0; i < static_cast<std::size_t>(block); ++i)
                renderer.inputs[0][i] = input ? input(start + i) : 0.0f;
            renderer.render(runtime, static_cast<std::size_t>(block));
            for (std::size_t c = 0; c < outputs.size(); ++c)
                outputs[c].insert(outputs[c].end(), renderer.outputs[c].begin(), renderer.outputs[c].begin() + block);
        }
        return outputs;
    }

    elem::Runtime<float> runtime;
    elem::testing::BlockRenderer renderer;
    int block;
};

std::vector<float> sine(std::size_t frames, double hz)
{
    std::vector<float> values(frames);
    for (std::size_t i = 0; i < frames; ++i)
        values[i] = static_cast<float>(std::sin(twoPi * hz * static_cast<double>(i) / sampleRate));
    return values;
}

// Node 10 is the time in seconds (time / sr) that the sample sequences follow.
constexpr char const* secondsNodes = R"([0,10,"div"],[0,11,"time"],[0,12,"sr"],[2,10,11,0],[2,10,12,0])";

TEST(SequencerProperties, wrong_kinds_give_5_and_bad_values_give_6)
{
    struct Case
    {
        char const* type;
        char const* key;
        char const* value;
        int code;
    };
    Case const cases[] = {
        {"seq", "seq", R"("1,2")", 5},
        {"seq", "seq", R"([1, {"value": 2}])", 5},
        {"seq2", "offset", "-1", 6},
        {"seq", "hold", "1", 5},
        {"seq", "loop", R"("yes")", 5},
        {"seq", "seq", "[]", 0},
        {"sparseq", "seq", "[1, 2]", 5},
        {"sparseq", "seq", R"([{"value": 1}])", 5},
        {"sparseq", "seq", R"([{"value": "a", "tickTime": 1}])", 5},
        {"sparseq", "loop", "[3, 1]", 0},
        {"sparseq", "loop", "[0]", 0},
        {"sparseq", "loop", "[]", 0},
        {"sparseq", "loop", "null", 0},
        {"sparseq", "loop", "false", 0},
        {"sparseq", "loop", R"(["a", 1])", 5},
        {"sparseq", "loop", R"("x")", 5},
        {"sparseq", "loop", "true", 5},
        {"sparseq", "follow", "1", 5},
        {"sparseq", "interpolate", "true", 5},
        {"sparseq2", "interpolate", "true", 5},
        {"sparseq", "tickInterval", "-1", 6},
        {"sparseq2", "seq", "[]", 0},
        {"sparseq2", "seq", R"({"value": 1, "time": 0})", 5},
        {"sampleseq", "seq", "[]", 0},
        {"mc.sampleseq", "seq", "[]", 6},
        {"mc.sampleseq2", "seq", "[]", 6},
        {"sampleseq", "seq", "[0.5]", 5},
        {"sampleseq", "duration", "-1", 6},
        {"sampleseq", "duration", R"("1s")", 5},
        {"sampleseq2", "stretch", "0", 6},
        {"mc.sampleseq2", "stretch", "8", 6},
        {"sampleseq2", "stretch", R"("2")", 5},
        {"sampleseq2", "shift", "100", 0},
        {"sampleseq", "duration", "0", 6},
        {"mc.sample", "startOffset", "-0.5", 0},
        {"mc.sample", "stopOffset", "-1", 6},
        {"mc.sample", "stopOffset", "3e9", 6},
        {"sample", "mode", R"("bounce")", 0},
        {"sampleseq2", "shift", "-12", 0},
        {"mc.sample", "path", R"("missing")", 6},
        {"mc.sample", "path", "3", 5},
        {"mc.sample", "startOffset", "-3", 6},
        {"mc.sample", "playbackRate", "-1", 0},
        {"mc.sample", "playbackRate", R"("fast")", 5},
        {"mc.table", "path", R"("missing")", 6},
    };
    for (auto const& c : cases)
    {
        elem::Runtime<float> runtime(sampleRate, 64);
        auto const batch = std::string(R"([[0, 1, ")") + c.type + R"("], [3, 1, ")" + c.key + R"(", )" + c.value + "]]";
        EXPECT_EQ(applyJson(runtime, batch), c.code) << batch;
    }
}

TEST(StepSequencer, a_reset_to_an_offset_past_the_end_holds_the_last_step)
{
    // The offset applies only on a reset; the edge after it reads the last step, never past it.
    Rig rig(64, 1);
    ASSERT_EQ(rig.build(R"([0,2,"seq"],[3,2,"seq",[1,2]],[3,2,"offset",10],[3,2,"loop",false],[3,2,"hold",true],)"
                        R"([0,3,"in"],[3,3,"channel",0],[2,2,3,0],[0,4,"const"],[3,4,"value",1],[2,2,4,0])",
                        {{2, 0}}),
              ReturnCode::Ok);
    auto const out = rig.render(128, [](std::size_t i) { return i % 32 < 16 ? 1.0f : 0.0f; });
    EXPECT_EQ(out[0][1], 2.0f) << "the reset on frame 0 comes before the first edge";
    for (std::size_t i : {40u, 70u, 100u})
        EXPECT_EQ(out[0][i], 2.0f) << "frame " << i;
}

TEST(StepSequencer, plays_the_last_step_without_loop_or_hold)
{
    // The official runtime never reaches the last step of such a sequence; here the third edge
    // plays it, scaled by the trigger, and later edges output 0.
    Rig rig(64, 1);
    ASSERT_EQ(rig.build(R"([0,2,"seq"],[3,2,"seq",[1,2,3]],[3,2,"loop",false],[0,3,"in"],[3,3,"channel",0],[2,2,3,0])", {{2, 0}}), ReturnCode::Ok);
    auto const out = rig.render(256, [](std::size_t i) { return i % 32 < 16 ? 0.5f : 0.0f; });
    EXPECT_EQ(out[0][1], 0.5f);
    EXPECT_EQ(out[0][33], 1.0f);
    EXPECT_EQ(out[0][65], 1.5f);
    EXPECT_EQ(out[0][70], 1.5f);
    EXPECT_EQ(out[0][80], 0.0f) << "trigger low";
    EXPECT_EQ(out[0][100], 0.0f);
    EXPECT_EQ(out[0][200], 0.0f);
}

TEST(EdgeCountSequencer, an_empty_looping_sequence_is_silent)
{
    // The official runtime divides by the empty length here.
    Rig rig(64, 1);
    ASSERT_EQ(rig.build(R"([0,2,"seq2"],[3,2,"seq",[]],[3,2,"loop",true],[3,2,"hold",true],[0,3,"in"],[3,3,"channel",0],[2,2,3,0])", {{2, 0}}),
              ReturnCode::Ok);
    auto const out = rig.render(256, [](std::size_t i) { return i % 32 < 16 ? 1.0f : 0.0f; });
    EXPECT_EQ(out[0], std::vector<float>(256, 0.0f));
}

TEST(SparseSequencers, glide_between_entries_when_interpolating)
{
    Rig rig(64, 2);
    ASSERT_EQ(rig.build(R"([0,2,"sparseq"],[3,2,"seq",[{"value":0,"tickTime":0},{"value":1,"tickTime":1}]],[3,2,"interpolate",1],)"
                        R"([3,2,"tickInterval",0.00020833333333333335],[0,3,"in"],[3,3,"channel",0],[2,2,3,0],)"
                        R"([0,4,"sparseq2"],[3,4,"seq",[{"value":0,"time":0},{"value":10,"time":100}]],[3,4,"interpolate",1],[0,5,"time"],[2,4,5,0])",
                        {{2, 0}, {4, 0}}),
              ReturnCode::Ok);
    auto const out = rig.render(128, [](std::size_t i) { return i < 20 ? 1.0f : 0.0f; });
    // Tick 0 at frame 0 glides to tick 1's value over the interval (10 frames at 48 kHz), then holds.
    EXPECT_FLOAT_EQ(out[0][0], 0.0f);
    EXPECT_FLOAT_EQ(out[0][5], 0.5f);
    EXPECT_FLOAT_EQ(out[0][30], 1.0f);
    EXPECT_FLOAT_EQ(out[1][50], 5.0f);
    EXPECT_FLOAT_EQ(out[1][120], 10.0f);
}

TEST(SampleSequence, never_reads_past_the_end_of_its_buffer)
{
    Rig rig(64, 1);
    rig.addBuffer("ones", {std::vector<float>(100, 1.0f)});
    // The note lasts far longer than the buffer, whose duration is its length in seconds.
    ASSERT_EQ(rig.build(std::string(secondsNodes) + R"(,[0,2,"sampleseq"],[3,2,"path","ones"],[3,2,"duration",0.0020833333333333333],)"
                                                    R"([3,2,"seq",[{"value":1,"time":0}]],[2,2,10,0])",
                        {{2, 0}}),
              ReturnCode::Ok);
    auto const out = rig.render(1024);
    EXPECT_FLOAT_EQ(out[0][60], 1.0f); // faded in over 50 frames
    for (std::size_t i = 100; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], 0.0f) << "frame " << i;
}

TEST(MultiChannelSampleSequence, writes_only_the_outputs_it_has)
{
    std::vector<float> left(48000, 0.5f), right(48000, -0.5f);
    float const* channels[] = {left.data(), right.data()};
    elem::SharedResourceMap resources;
    resources.add("stereo", std::make_shared<elem::AudioBufferResource>(channels, 2, 48000));
    auto const seq = elem::js::parseJSON(R"([{"value":1,"time":0}])");

    elem::RuntimeServices services;
    services.memoryBytes.setLimit(elem::RuntimeLimits {}.maxMemoryBytes);
    services.work.setLimit(elem::RuntimeLimits {}.maxWorkPerFrame);
    elem::nodes::SampleSequence<true, false> plain(1, sampleRate, 64, services);
    elem::nodes::SampleSequence<true, true> stretched(2, sampleRate, 64, services);
    for (elem::GraphNode<float>* node : std::initializer_list<elem::GraphNode<float>*> {&plain, &stretched})
    {
        ASSERT_EQ(node->setProperty("path", elem::js::Value("stereo"), resources), ReturnCode::Ok);
        ASSERT_EQ(node->setProperty("seq", seq, resources), ReturnCode::Ok);
        ASSERT_EQ(node->setProperty("duration", elem::js::Value(1.0), resources), ReturnCode::Ok);

        std::vector<float> time(64), output(64), guard(64, 7.0f);
        float const* inputs[] = {time.data()};
        float* outputs[] = {output.data(), guard.data()}; // only the first is the node's
        elem::BlockContext<float> ctx;
        ctx.inputData = inputs;
        ctx.numInputChannels = 1;
        ctx.outputData = outputs;
        ctx.numOutputChannels = 1;
        ctx.numSamples = 64;
        for (int block = 0; block < 200; ++block)
        {
            for (std::size_t i = 0; i < 64; ++i)
                time[i] = static_cast<float>(static_cast<double>(block * 64 + static_cast<int>(i)) / sampleRate);
            std::fill(output.begin(), output.end(), 0.0f); // as the runtime does before each node
            node->process(ctx);
        }
        EXPECT_EQ(guard, std::vector<float>(64, 7.0f));
        EXPECT_FLOAT_EQ(output[63], 0.5f);
    }
}

TEST(MultiChannelSampleSequence, a_mono_buffer_leaves_the_second_output_silent)
{
    Rig rig(64, 2);
    rig.addBuffer("mono", {std::vector<float>(4800, 0.5f)});
    ASSERT_EQ(rig.build(std::string(secondsNodes) + R"(,[0,2,"mc.sampleseq"],[3,2,"path","mono"],[3,2,"duration",0.1],[3,2,"seq",[{"value":1,"time":0}]],[2,2,10,0])",
                        {{2, 0}, {2, 1}}),
              ReturnCode::Ok);
    auto const out = rig.render(2048);
    EXPECT_FLOAT_EQ(out[0][1000], 0.5f);
    EXPECT_EQ(out[1], std::vector<float>(2048, 0.0f));
}

TEST(MultiChannelSample, a_reader_that_ran_off_the_end_mid_fade_restarts_from_its_frozen_gain)
{
    Rig rig(64, 1);
    rig.addBuffer("ones", {std::vector<float>(100, 1.0f), std::vector<float>(100, 1.0f)});
    ASSERT_EQ(rig.build(R"([0,2,"mc.sample"],[3,2,"path","ones"],[0,3,"in"],[3,3,"channel",0],[2,2,3,0])", {{2, 0}}), ReturnCode::Ok);
    // Reader A starts at 0 and fades out from frame 80, running off the end at 100 at 60/192;
    // reader B runs off at 180 at 100/192; the edge at 300 takes reader A again, which goes on
    // from 60/192 (the official runtime's sound: its fade only moves on frames it reads).
    auto const out = rig.render(512, [](std::size_t i) { return (i < 40) || (i >= 80 && i < 120) || (i >= 300 && i < 340) ? 1.0f : 0.0f; });
    auto const step = 1.0f / (0.004f * static_cast<float>(sampleRate));
    EXPECT_EQ(out[0][299], 0.0f);
    EXPECT_NEAR(out[0][300], 60.0f * step, 1e-6f);
    EXPECT_NEAR(out[0][301], 61.0f * step, 1e-6f);
    EXPECT_EQ(out[0][440], 0.0f) << "past the end again";
}

TEST(MultiChannelSample, a_negative_rate_plays_backwards_and_never_reads_before_the_buffer)
{
    Rig rig(64, 2);
    std::vector<float> ramp(200), falling(200);
    for (std::size_t i = 0; i < ramp.size(); ++i)
    {
        ramp[i] = static_cast<float>(i) / 200.0f;
        falling[i] = 1.0f - ramp[i];
    }
    rig.addBuffer("ramps", {ramp, falling});
    ASSERT_EQ(rig.build(R"([0,2,"mc.sample"],[3,2,"path","ramps"],[3,2,"startOffset",199],[3,2,"playbackRate",-1],)"
                        R"([0,3,"in"],[3,3,"channel",0],[2,2,3,0])",
                        {{2, 0}, {2, 1}}),
              ReturnCode::Ok);
    auto const out = rig.render(512, [](std::size_t i) { return i < 400 ? 1.0f : 0.0f; });
    // k frames after the edge it plays frame 199 - k, at full gain once the 4 ms fade is over.
    EXPECT_NEAR(out[0][195], ramp[4], 1e-6f);
    EXPECT_NEAR(out[1][195], falling[4], 1e-6f);
    EXPECT_NEAR(out[1][199], falling[0], 1e-6f);
    for (std::size_t i = 200; i < 512; ++i)
        ASSERT_EQ(out[1][i], 0.0f) << "frame " << i;
}

TEST(Sample, a_rate_that_is_not_a_number_outputs_nan_without_reading_the_buffer)
{
    Rig rig(64, 1);
    rig.addBuffer("ones", {std::vector<float>(100, 1.0f)});
    // mod(1, 0) is NaN: the reader's position must not become an index (the sanitizers see a
    // read outside the buffer); the frames it cannot read are NaN, as the formula gives.
    ASSERT_EQ(rig.build(R"([0,2,"sample"],[3,2,"path","ones"],[3,2,"mode","loop"],[0,3,"in"],[3,3,"channel",0],)"
                        R"([0,4,"mod"],[0,5,"const"],[3,5,"value",1],[0,6,"const"],[3,6,"value",0],[2,4,5,0],[2,4,6,0],[2,2,3,0],[2,2,4,0])",
                        {{2, 0}}),
              ReturnCode::Ok);
    auto const out = rig.render(256, [](std::size_t i) { return i >= 10 ? 1.0f : 0.0f; });
    EXPECT_EQ(out[0][10], 0.0f) << "the first frame is read at gain 0";
    for (std::size_t i = 11; i < out[0].size(); ++i)
        ASSERT_TRUE(std::isnan(out[0][i])) << "frame " << i;
}

TEST(SampleNodes, read_nothing_outside_their_buffers)
{
    // Positions the reference would turn into indices outside the buffer: the frames are NaN
    // (or silent where the reference's sound is silence), and the sanitizers see every read.
    struct Case
    {
        char const* name;
        char const* nodes; // node 2 reads buffer "ramp" (100 frames); node 3 is the gate (host input 0)
        std::size_t frame;
        enum { NaN, Sound, Silence } expected;
    };
    constexpr char const* nan = R"([0,4,"mod"],[0,5,"const"],[3,5,"value",1],[0,6,"const"],[3,6,"value",0],[2,4,5,0],[2,4,6,0])";
    Case const cases[] = {
        {"table at a NaN position", R"([0,2,"table"],[3,2,"path","ramp"],[2,2,4,0])", 20, Case::NaN},
        {"mc.table at a NaN position", R"([0,2,"mc.table"],[3,2,"path","ramp"],[2,2,4,0])", 20, Case::NaN},
        {"sample looping from a start past the buffer", R"([0,2,"sample"],[3,2,"path","ramp"],[3,2,"mode","loop"],[3,2,"startOffset",500],[2,2,3,0])", 20, Case::NaN},
        {"sample with a stop offset past the buffer, on its last frame", R"([0,2,"sample"],[3,2,"path","ramp"],[3,2,"stopOffset",1000],[2,2,3,0])", 109, Case::Sound},
        {"sample with a stop offset past the buffer, after its end", R"([0,2,"sample"],[3,2,"path","ramp"],[3,2,"stopOffset",1000],[2,2,3,0])", 110, Case::Silence},
    };
    std::vector<float> ramp(100);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    for (auto const& c : cases)
    {
        Rig rig(64, 1);
        rig.addBuffer("ramp", {ramp});
        ASSERT_EQ(rig.build(std::string(nan) + R"(,[0,3,"in"],[3,3,"channel",0],)" + c.nodes, {{2, 0}}), ReturnCode::Ok) << c.name;
        auto const out = rig.render(256, [](std::size_t i) { return i >= 10 ? 1.0f : 0.0f; });
        auto const y = out[0][c.frame];
        if (c.expected == Case::NaN)
            EXPECT_TRUE(std::isnan(y)) << c.name << ": " << y;
        else if (c.expected == Case::Sound)
            EXPECT_GT(y, 10.0f) << c.name << " (frame 99 at the gain reached by then)";
        else
            EXPECT_EQ(y, 0.0f) << c.name;
    }
}

TEST(SampleNodes, a_table_reads_its_last_frame_towards_its_first)
{
    // At the end the fraction is 0 but still weighs the first frame, so an infinite first frame
    // gives NaN. In a buffer long enough for the last index to round up to the length as a float,
    // the position wraps to the first frame instead of reading past the buffer.
    struct Case
    {
        std::size_t frames;
        float first;
        double position;
        float expected;
    };
    auto const infinity = std::numeric_limits<float>::infinity();
    for (auto const& c : {Case {3, infinity, 0.75, 1.5f}, Case {3, infinity, 1.0, std::numeric_limits<float>::quiet_NaN()},
                          Case {16777220, 5.0f, 1.0, 5.0f}})
    {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.position));
        std::vector<float> buffer(c.frames, 0.0f);
        buffer[0] = c.first;
        buffer[1] = 1.0f;
        buffer[2] = 2.0f;
        Rig rig(64, 1);
        rig.addBuffer("long", {buffer});
        ASSERT_EQ(rig.build(R"([0,3,"const"],[3,3,"value",)" + std::to_string(c.position) + R"(],[0,2,"table"],[3,2,"path","long"],[2,2,3,0])",
                            {{2, 0}}),
                  ReturnCode::Ok);
        auto const y = rig.render(64, [](std::size_t) { return 0.0f; })[0][63];
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(y)) << y;
        else
            EXPECT_EQ(y, c.expected);
    }
}

/** Renders sampleseq or sampleseq2 over `buffer` from time 0 (the duration its length in
    seconds unless stretchProps sets one). */
std::vector<float> renderSequence(std::vector<float> const& buffer, std::string const& stretchProps, std::size_t frames)
{
    Rig rig(128, 1);
    rig.addBuffer("source", {buffer});
    auto const type = stretchProps.empty() ? "sampleseq" : "sampleseq2";
    EXPECT_EQ(rig.build(std::string(secondsNodes) + R"(,[0,2,")" + type + R"("],[3,2,"path","source"],[3,2,"seq",[{"value":1,"time":0}]],[2,2,10,0],)" +
                            R"([3,2,"duration",)" + std::to_string(static_cast<double>(buffer.size()) / sampleRate) + "]" + stretchProps,
                        {{2, 0}}),
              ReturnCode::Ok);
    return rig.render(frames)[0];
}

/** The properties of a stretched sequence over `seconds` of buffer, with the duration that
    keeps it in step with the time: the buffer's length x stretch. */
std::string stretchedProps(double seconds, double stretch, double shift = 0.0)
{
    return R"(,[3,2,"stretch",)" + std::to_string(stretch) + R"(],[3,2,"shift",)" + std::to_string(shift) + R"(],[3,2,"duration",)" +
           std::to_string(seconds * stretch) + "]";
}

/** The last frame whose magnitude reaches `level` (0 when none does). */
std::size_t lastFrameAbove(std::vector<float> const& signal, float level)
{
    for (std::size_t i = signal.size(); i > 0; --i)
        if (std::abs(signal[i - 1]) >= level)
            return i - 1;
    return 0;
}

/** The frequency (10 Hz steps) with the most energy in a Hann-windowed stretch of signal. */
double peakFrequency(std::vector<float> const& signal, std::size_t from, std::size_t length)
{
    double best = 0.0, bestPower = -1.0;
    for (double hz = 100.0; hz <= 4000.0; hz += 10.0)
    {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < length; ++i)
        {
            auto const window = 0.5 - 0.5 * std::cos(twoPi * static_cast<double>(i) / static_cast<double>(length));
            auto const phase = twoPi * hz * static_cast<double>(i) / sampleRate;
            re += window * signal[from + i] * std::cos(phase);
            im -= window * signal[from + i] * std::sin(phase);
        }
        if (re * re + im * im > bestPower)
        {
            bestPower = re * re + im * im;
            best = hz;
        }
    }
    return best;
}

/** Where the signal's level (RMS over 64-frame hops) rises through half its peak, each after
    a fall below a fifth of it: the bursts' onsets, to within a hop. */
std::vector<std::size_t> onsets(std::vector<float> const& signal)
{
    constexpr std::size_t hop = 64;
    std::vector<double> levels;
    for (std::size_t start = 0; start + hop <= signal.size(); start += hop)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + hop; ++i)
            sum += static_cast<double>(signal[i]) * signal[i];
        levels.push_back(std::sqrt(sum / hop));
    }
    auto const peak = *std::max_element(levels.begin(), levels.end());
    std::vector<std::size_t> found;
    bool armed = true;
    for (std::size_t k = 0; k < levels.size(); ++k)
    {
        if (armed && levels[k] > 0.5 * peak)
        {
            found.push_back(k * hop);
            armed = false;
        }
        else if (levels[k] < 0.2 * peak)
            armed = true;
    }
    return found;
}

TEST(SampleStretching, stretch_one_without_shift_is_the_plain_sequence_120_ms_later)
{
    auto const buffer = sine(48000, 440.0);
    auto const plain = renderSequence(buffer, "", 16384);
    auto const delayed = renderSequence(buffer, R"(,[3,2,"stretch",1],[3,2,"shift",0])", 16384);
    std::size_t const latency = 5760;
    for (std::size_t i = 0; i < latency; ++i)
        ASSERT_EQ(delayed[i], 0.0f) << "frame " << i;
    for (std::size_t i = 0; i + latency < plain.size(); ++i)
        ASSERT_EQ(delayed[i + latency], plain[i]) << "frame " << i;
}

TEST(SampleStretching, shift_moves_the_pitch_and_stretch_keeps_it)
{
    struct Case
    {
        double stretch;
        double shift;
        double expectedHz;
    };
    auto const buffer = sine(96000, 1000.0);
    for (auto const& c : {Case {1.0, 12.0, 2000.0}, Case {1.5, 0.0, 1000.0}, Case {0.5, -5.0, 1000.0 * std::pow(2.0, -5.0 / 12.0)},
                          Case {2.0, -12.0, 500.0}})
    {
        auto const out = renderSequence(buffer, stretchedProps(2.0, c.stretch, c.shift), 48000);
        auto const found = peakFrequency(out, 24000, 8192);
        EXPECT_NEAR(found, c.expectedHz, c.expectedHz * 0.02) << "stretch " << c.stretch << " shift " << c.shift;
    }
}

TEST(SampleStretching, stretch_scales_the_time_between_onsets)
{
    // Ten 20 ms bursts of 1 kHz under a Hann envelope, one every 100 ms.
    std::vector<float> buffer(48000, 0.0f);
    auto burst = sine(960, 1000.0);
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] *= static_cast<float>(0.5 - 0.5 * std::cos(twoPi * static_cast<double>(i) / static_cast<double>(burst.size())));
    for (std::size_t start = 0; start < buffer.size(); start += 4800)
        std::copy(burst.begin(), burst.end(), buffer.begin() + static_cast<std::ptrdiff_t>(start));

    for (double stretch : {0.5, 2.0})
    {
        auto const out = renderSequence(buffer, stretchedProps(1.0, stretch), static_cast<std::size_t>(48000 * stretch) + 24000);
        auto const found = onsets(out);

        ASSERT_GE(found.size(), 8u) << "stretch " << stretch;
        // The stretcher may place a single onset a hop early or late; on average the spacing is exact.
        auto const expected = 4800.0 * stretch;
        for (std::size_t k = 1; k + 1 < found.size(); ++k)
            EXPECT_NEAR(static_cast<double>(found[k + 1] - found[k]), expected, expected * 0.1) << "stretch " << stretch << " onset " << k;
        auto const mean = static_cast<double>(found.back() - found[1]) / static_cast<double>(found.size() - 2);
        EXPECT_NEAR(mean, expected, expected * 0.01) << "stretch " << stretch;
    }
}

TEST(SampleStretching, a_duration_that_holds_the_stretch_plays_the_buffer_through_once)
{
    // Half a second of 1 kHz. The time maps to buffer frames without the stretch, so with the
    // duration at length x stretch it moves through the buffer exactly as fast as the stretcher
    // consumes it: the reader is never moved, and the sound lasts length x stretch.
    auto buffer = sine(24000, 1000.0);
    for (auto& x : buffer)
        x *= 0.5f;
    for (double stretch : {2.0, 0.5})
    {
        auto const latency = elem::SampleStretcher(1, sampleRate, 128, stretch, 0.0).latency();
        auto const played = static_cast<std::size_t>(24000 * stretch);
        auto const out = renderSequence(buffer, stretchedProps(0.5, stretch), latency + 2 * played + 24000);
        // The stretcher's window blurs the end by a few thousand frames; a reader that was
        // moved would end at half or twice the length.
        EXPECT_NEAR(static_cast<double>(lastFrameAbove(out, 0.05f)), static_cast<double>(latency + played), 2048.0 + played / 4.0)
            << "stretch " << stretch;
        auto const middle = out.begin() + static_cast<std::ptrdiff_t>(latency + played / 2);
        EXPECT_GT(*std::max_element(middle, middle + 1000), 0.3f) << "stretch " << stretch;
    }
}

TEST(SampleStretching, a_new_stretch_alone_leaves_the_reader_where_it_is)
{
    // The time on input 0 counts the source frames the stretcher has consumed (the block's length
    // / stretch, fractions carried on), so it always names the frame the reader is at. Stretching
    // by 2 after a quarter of the buffer must not move the reader, then or later: the buffer
    // ends where the consumed frames say, one latency of the stretcher later (its window blurs
    // the end by a few thousand frames; a reader moved by the stretch would end 12000 or more
    // frames off).
    Rig rig(128, 1);
    auto buffer = sine(24000, 1000.0);
    for (auto& x : buffer)
        x *= 0.5f;
    rig.addBuffer("source", {buffer});
    ASSERT_EQ(rig.build(R"([0,2,"sampleseq2"],[3,2,"path","source"],[3,2,"seq",[{"value":1,"time":0}]],[3,2,"duration",0.5],)"
                        R"([3,2,"stretch",1],[0,3,"in"],[3,3,"channel",0],[2,2,3,0])",
                        {{2, 0}}),
              ReturnCode::Ok);
    double stretch = 1.0, consumed = 0.0;
    std::size_t bufferEnd = 0;
    std::vector<float> out;
    for (std::size_t frame = 0; frame < 80000; frame += 128)
    {
        if (stretch == 1.0 && consumed >= 6000.0)
        {
            ASSERT_EQ(applyJson(rig.runtime, R"([[3,2,"stretch",2]])"), ReturnCode::Ok);
            stretch = 2.0;
        }
        auto const block = rig.render(128, [t = static_cast<float>(consumed / sampleRate)](std::size_t) { return t; });
        out.insert(out.end(), block[0].begin(), block[0].end());
        consumed += 128.0 / stretch;
        if (bufferEnd == 0 && consumed >= 24000.0)
            bufferEnd = frame + 128;
    }
    ASSERT_GT(bufferEnd, 0u);
    auto const latency = elem::SampleStretcher(1, sampleRate, 128, 2.0, 0.0).latency();
    EXPECT_NEAR(static_cast<double>(lastFrameAbove(out, 0.05f)), static_cast<double>(bufferEnd + latency), 8192.0);
}

TEST(SampleStretching, the_output_queue_never_runs_dry_or_over)
{
    struct Case
    {
        double rate;
        int block;
        double stretch;
        double shift;
    };
    for (auto const& c : {Case {44100.0, 64, 0.25, 0.0}, Case {48000.0, 128, 1.5, 5.0}, Case {48000.0, 64, 4.0, -7.0},
                          Case {48000.0, 128, 4.0, 12.0}, Case {48000.0, 128, 0.25, -12.0}, Case {96000.0, 512, 4.0, 0.0},
                          Case {96000.0, 64, 0.5, 12.0}})
    {
        elem::SampleStretcher stretcher(2, c.rate, c.block, c.stretch, c.shift);
        std::vector<float> left(static_cast<std::size_t>(c.block)), right(left.size());
        float* outputs[] = {left.data(), right.data()};
        double phase = 0.0;
        for (double frame = 0.0; frame < 2.0 * c.rate; frame += c.block)
        {
            auto const sourceFrames = stretcher.sourceFramesFor(static_cast<std::size_t>(c.block));
            for (std::size_t i = 0; i < sourceFrames; ++i, phase += twoPi * 440.0 / c.rate)
                stretcher.input()[0][i] = stretcher.input()[1][i] = static_cast<float>(std::sin(phase));
            stretcher.process(sourceFrames, outputs, 2, static_cast<std::size_t>(c.block));
        }
        EXPECT_EQ(stretcher.lostFrames(), 0u) << c.rate << " Hz, block " << c.block << ", stretch " << c.stretch;
        EXPECT_GE(stretcher.latency(), static_cast<std::size_t>(0.12 * c.rate));
    }
}

TEST(SampleStretching, renders_the_same_every_time)
{
    auto const buffer = sine(48000, 330.0);
    auto const props = R"(,[3,2,"stretch",3],[3,2,"shift",7])";
    EXPECT_EQ(renderSequence(buffer, props, 24000), renderSequence(buffer, props, 24000));
}

} // namespace
