// The work budget: what each kind of node costs a frame, held against
// RuntimeLimits::maxWorkPerFrame before it is applied; and every graph the fixtures and the demo
// build stays far within it.

#include "FixtureData.h"
#include "RuntimeTestSupport.h"

#include "elem/WorkUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using elem::ReturnCode;
using elem::Runtime;
using elem::testing::applyJson;
namespace work = elem::work;

void addBuffers(Runtime<float>& runtime)
{
    std::vector<float> const samples(10000, 0.25f);
    float const* channels[] = {samples.data(), samples.data(), samples.data(), samples.data()};
    runtime.addSharedResource("ir1000", std::make_shared<elem::AudioBufferResource>(channels, 1, 1000));
    runtime.addSharedResource("ir10000", std::make_shared<elem::AudioBufferResource>(channels, 1, 10000));
    runtime.addSharedResource("stereo", std::make_shared<elem::AudioBufferResource>(channels, 2, 1000));
    runtime.addSharedResource("quad", std::make_shared<elem::AudioBufferResource>(channels, 4, 1000));
}

// A root reading one node: the root's own call, output and input.
constexpr std::size_t rootOnOne = work::perNode + work::perOutput + work::perInput;

// Each kind is accepted with a budget of exactly its work and refused, before it takes effect,
// with one unit less: the committed graph (its nodes, outputs and inputs, and what a delay
// always adds) at the commit, a convolver or a stretcher when its property is set.
TEST(WorkBudget, each_kind_of_work_fits_the_budget_exactly)
{
    struct Case
    {
        char const* name;
        std::size_t units;
        char const* batch;
    };
    std::vector<Case> const cases {
        {"a graph", rootOnOne + work::perNode + work::perOutput, R"([[0, 1, "root"], [0, 2, "const"], [2, 1, 2, 0], [4, [1]], [5]])"},
        {"outputs of a multichannel node", rootOnOne + work::perNode + 4 * work::perOutput,
         R"([[0, 1, "root"], [0, 2, "mc.sampleseq"], [3, 2, "path", "quad"], [2, 1, 2, 3], [4, [1]], [5]])"},
        {"a delay", rootOnOne + work::perNode + work::perOutput + work::perModulatedDelay,
         R"([[0, 1, "root"], [0, 2, "delay"], [2, 1, 2, 0], [4, [1]], [5]])"},
        // The head, and a stage of 64-frame partitions holding frames 64 to 999 in 15.
        {"a short convolver", work::perConvolutionHead + work::perConvolutionStage + 15 * work::perConvolutionPartition,
         R"([[0, 1, "convolve"], [3, 1, "path", "ir1000"]])"},
        // The head; 15 partitions of 64 frames up to 1024, 14 of 512 up to 8192, one of 4096.
        {"a longer convolver", work::perConvolutionHead + 3 * work::perConvolutionStage + 30 * work::perConvolutionPartition,
         R"([[0, 1, "convolve"], [3, 1, "path", "ir10000"]])"},
        {"a stereo stretcher", 2 * (work::perStretcherChannel + work::perStretcherSourceSpeed),
         R"([[0, 1, "mc.sampleseq2"], [3, 1, "path", "stereo"]])"},
        // A quarter of the time, two octaves down: the source read 16 times as fast.
        {"a stereo stretcher reading fast", 2 * (work::perStretcherChannel + 16 * work::perStretcherSourceSpeed),
         R"([[0, 1, "mc.sampleseq2"], [3, 1, "stretch", 0.25], [3, 1, "shift", -24], [3, 1, "path", "stereo"]])"},
    };
    for (auto const& c : cases)
        for (auto const limit : {c.units, c.units - 1})
        {
            SCOPED_TRACE(std::string(c.name) + ", budget " + std::to_string(limit));
            Runtime<float> runtime(48000, 64, elem::RuntimeLimits {.maxWorkPerFrame = limit});
            addBuffers(runtime);
            auto const code = applyJson(runtime, c.batch);
            EXPECT_EQ(code, limit == c.units ? ReturnCode::Ok : ReturnCode::LimitExceeded);
            EXPECT_EQ(runtime.workInUse(), limit == c.units ? c.units : 0u) << "nothing of a refused one is held";
        }
}

// The budget is work a second: at twice the rate a graph may do half the work a frame.
TEST(WorkBudget, holds_the_same_work_a_second_at_any_rate)
{
    auto const delayGraph = R"([[0, 1, "root"], [0, 2, "delay"], [2, 1, 2, 0], [4, [1]], [5]])";
    constexpr auto units = rootOnOne + work::perNode + work::perOutput + work::perModulatedDelay;
    for (auto const& [rate, code] : {std::pair {24000.0, ReturnCode::Ok}, {48000.0, ReturnCode::Ok}, {96000.0, ReturnCode::LimitExceeded}})
    {
        Runtime<float> runtime(rate, 64, elem::RuntimeLimits {.maxWorkPerFrame = units});
        EXPECT_EQ(applyJson(runtime, delayGraph), code) << rate << " Hz";
    }
    Runtime<float> half(24000, 64, elem::RuntimeLimits {.maxWorkPerFrame = units});
    ASSERT_EQ(applyJson(half, delayGraph), ReturnCode::Ok);
    EXPECT_EQ(applyJson(half, R"([[0, 3, "root"], [0, 4, "delay"], [2, 3, 4, 0], [4, [1, 3]], [5]])"), ReturnCode::Ok)
        << "two delay graphs at half the rate";
}

// A commit's graph takes the place of the graph committed before, and a convolver's or a
// stretcher's the one it replaces (only one of them renders at a time, although the one
// replaced holds its memory until the audio side gives it back); a refused one leaves the work
// held as it was.
TEST(WorkBudget, a_commit_replaces_the_last_graphs_work_and_a_refused_one_changes_nothing)
{
    constexpr auto perConst = work::perNode + work::perOutput + work::perInput; // read by the root
    Runtime<float> runtime(48000, 64, elem::RuntimeLimits {.maxWorkPerFrame = 90});
    addBuffers(runtime);
    ASSERT_EQ(applyJson(runtime, R"([[0, 1, "root"], [0, 2, "const"], [2, 1, 2, 0], [4, [1]], [5]])"), ReturnCode::Ok);
    EXPECT_EQ(runtime.workInUse(), work::perNode + work::perOutput + perConst);

    std::string tenMore = "[";
    for (int id = 10; id < 20; ++id)
        tenMore += "[0, " + std::to_string(id) + R"(, "const"], [2, 1, )" + std::to_string(id) + ", 0], ";
    ASSERT_EQ(applyJson(runtime, tenMore + "[5]]"), ReturnCode::Ok);
    auto const held = work::perNode + work::perOutput + 11 * perConst;
    EXPECT_EQ(runtime.workInUse(), held);

    EXPECT_EQ(applyJson(runtime, R"([[0, 20, "const"], [0, 21, "const"], [2, 1, 20, 0], [2, 1, 21, 0], [5]])"), ReturnCode::LimitExceeded);
    EXPECT_EQ(runtime.workInUse(), held);
    EXPECT_EQ(applyJson(runtime, R"([[0, 30, "convolve"], [3, 30, "path", "ir1000"]])"), ReturnCode::LimitExceeded);
    EXPECT_EQ(runtime.workInUse(), held);

    Runtime<float> stretching(48000, 64, elem::RuntimeLimits {.maxWorkPerFrame = elem::work::stretcherWork(2, 0.25)});
    addBuffers(stretching);
    ASSERT_EQ(applyJson(stretching, R"([[0, 1, "mc.sampleseq2"], [3, 1, "path", "stereo"], [3, 1, "stretch", 0.5],
                                       [3, 1, "stretch", 0.25], [3, 1, "stretch", 2]])"),
              ReturnCode::Ok);
    EXPECT_EQ(stretching.workInUse(), elem::work::stretcherWork(2, 2.0));
    EXPECT_EQ(applyJson(stretching, R"([[3, 1, "stretch", 0.25], [3, 1, "shift", -1]])"), ReturnCode::LimitExceeded);
    EXPECT_EQ(stretching.workInUse(), elem::work::stretcherWork(2, 0.25));
}

/** The largest part of the work budget (at its rate) that a fixture's graph takes while its
    steps are replayed; fails on a batch refused for a limit. */
double largestPartOfBudget(nlohmann::json const& file)
{
    auto const rate = file.value("sampleRate", 48000.0);
    auto const blockSize = file.value("blockSize", 64);
    Runtime<float> runtime(rate, blockSize);
    elem::fixtures::addInitialResources(runtime, file);
    auto const budget = static_cast<double>(elem::RuntimeLimits {}.maxWorkPerFrame) * 48000.0 / rate;
    std::vector<std::vector<float>> outputs(static_cast<std::size_t>(file.value("numOutputChannels", 1)),
                                            std::vector<float>(static_cast<std::size_t>(blockSize)));
    std::vector<float*> outputPointers;
    for (auto& output : outputs)
        outputPointers.push_back(output.data());

    double largest = 0.0;
    for (auto const& step : file["steps"])
    {
        auto const op = step["op"].get<std::string>();
        if (op == "apply")
            EXPECT_NE(runtime.applyInstructions(elem::fixtures::batchFor(file["instructions"][step["batch"].get<std::size_t>()],
                                                                         elem::fixtures::protocolOf(file))),
                      ReturnCode::LimitExceeded);
        else if (op == "resource")
            runtime.addSharedResource(step["name"].get<std::string>(), elem::fixtures::resourceFrom(step["data"]));
        else if (op == "gc")
            runtime.gc();
        else if (op == "process") // replaced convolvers and stretchers go back from the audio side
            for (int start = 0; start < step["frames"].get<int>(); start += blockSize)
            {
                elem::BlockContext<float> ctx;
                ctx.outputData = outputPointers.data();
                ctx.numOutputChannels = outputPointers.size();
                ctx.numSamples = static_cast<std::size_t>(blockSize);
                runtime.process(ctx);
            }
        largest = std::max(largest, static_cast<double>(runtime.workInUse()) / budget);
    }
    return largest;
}

// The budget is a figure real graphs never reach: every reference fixture takes less than a
// third of it (the costliest, five stretching sequences, about 0.28, each
// stretcher charged what stereo noise costs it), the demo graph less than a tenth.
TEST(WorkBudget, every_fixture_and_the_demo_graph_take_a_small_part_of_it)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (auto const& entry : fs::recursive_directory_iterator(ELEM_FIXTURE_ROOT))
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    ASSERT_GT(files.size(), 200u);

    double largest = 0.0;
    for (auto const& file : files)
    {
        SCOPED_TRACE(file.string());
        auto const part = largestPartOfBudget(elem::fixtures::loadJsonFile(file.string()));
        EXPECT_LT(part, 1.0 / 3.0);
        largest = std::max(largest, part);
    }
    std::printf("[ WORK     ] the costliest fixture takes %.4f of the budget\n", largest);

    for (auto const& entry : fs::directory_iterator(REVURA_DEMO_GRAPHS))
    {
        SCOPED_TRACE(entry.path().string());
        Runtime<float> runtime(48000, 512);
        EXPECT_EQ(runtime.applyInstructions(elem::js::parseJSON(elem::fixtures::loadJsonFile(entry.path().string()).dump())),
                  ReturnCode::Ok);
        EXPECT_LT(static_cast<double>(runtime.workInUse()), 0.1 * static_cast<double>(elem::RuntimeLimits {}.maxWorkPerFrame));
    }
}

} // namespace
