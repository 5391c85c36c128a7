#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using elem::ReturnCode;
using elem::Runtime;
using elem::testing::applyJson;
using elem::testing::BlockRenderer;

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
    runtime.addSharedResource("buffer", std::make_shared<elem::AudioBufferResource>(std::vector<float>(8, 1.0f)));
    auto const& c = GetParam();
    auto const batch = std::string(R"([[0, 1, ")") + c.type + R"("], [3, 1, ")" + c.key + R"(", )" + c.value + "]]";
    EXPECT_EQ(applyJson(runtime, batch), c.code) << batch;
}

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
                      PropertyCase {"delay", "size", "-1", 6}, PropertyCase {"delay", "size", "\"100\"", 5},
                      PropertyCase {"delay", "size", "1e15", 6}, PropertyCase {"delay", "size", "100", 0},
                      PropertyCase {"sdelay", "size", "-5", 6}, PropertyCase {"sdelay", "size", "null", 5},
                      PropertyCase {"sdelay", "size", "0", 0}, PropertyCase {"convolve", "path", "\"missing\"", 6},
                      PropertyCase {"convolve", "path", "3", 5}, PropertyCase {"convolve", "path", "\"buffer\"", 0},
                      PropertyCase {"tapIn", "name", "3", 5}, PropertyCase {"tapOut", "name", "[]", 5},
                      PropertyCase {"tapOut", "name", "\"loop\"", 0}, PropertyCase {"svfshelf", "mode", "1", 5},
                      PropertyCase {"svfshelf", "mode", "\"lowshelf\"", 0}, PropertyCase {"mm1p", "mode", "true", 5},
                      PropertyCase {"mm1p", "mode", "\"highpass\"", 0}));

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
    explicit SingleGraph(std::string const& nodes, int blockSize = 64) : runtime(48000, blockSize), renderer(1, 1, 64)
    {
        EXPECT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "fadeInMs", 0])" + nodes + R"(, [2, 1, 2, 0], [4, [1]], [5]])"),
                  ReturnCode::Ok);
    }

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
    SingleGraph graph(R"(, [0, 2, "scope"], [0, 3, "time"], [0, 4, "const"], [2, 2, 4, 0], [2, 2, 3, 0],
        [3, 2, "size", 256], [3, 2, "channels", 2], [3, 2, "name", "sc"])");
    std::vector<elem::js::Value> events;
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
    EXPECT_EQ(graph.render()[5], 325.0f) << "passes its last input through";
}

TEST(Sample, reset_fades_every_voice_out)
{
    Runtime<float> runtime(48000, 64);
    runtime.addSharedResource("ones", std::make_shared<elem::AudioBufferResource>(std::vector<float>(64, 1.0f)));
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [3, 1, "fadeInMs", 0], [0, 2, "sample"], [0, 3, "const"],
        [2, 2, 3, 0], [3, 2, "path", "ones"], [3, 2, "mode", "loop"], [2, 1, 2, 0], [4, [1]], [5]])"), ReturnCode::Ok);
    BlockRenderer renderer(0, 1, 64);
    for (int block = 0; block < 40; ++block)
        renderer.render(runtime, 64);
    EXPECT_GT(renderer.outputs[0][63], 0.99f) << "a looping voice held open";

    runtime.reset();
    for (int block = 0; block < 100; ++block) // 10 ms time constant: 133 ms is thirteen of them
        renderer.render(runtime, 64);
    EXPECT_LT(renderer.outputs[0][63], 1e-3f);
}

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
