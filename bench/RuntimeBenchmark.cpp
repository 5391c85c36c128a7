// Renders each graph of bench/graphs (the sampler voice, 16 sampler voices, a filter/delay chain)
// at 48 kHz in blocks of 128 frames, draining events after every block as the engine's pump
// would, and reports the cost per frame (all output channels together).

#include "FixtureData.h"
#include "FlushDenormals.h"

#include "elem/Runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr double benchSampleRate = 48000.0;

constexpr int benchBlockSize = 128;

/** The first node type of the graph this runtime does not know, or empty. */
std::string missingNodeType(nlohmann::json const& graph)
{
    for (auto const& type : elem::fixtures::nodeTypesOf(graph))
    {
        elem::Runtime<float> probe(benchSampleRate, benchBlockSize);
        if (probe.applyInstructions(elem::js::Value(elem::js::Array {elem::js::Array {0, 1, type}})) == elem::ReturnCode::UnknownNodeType)
            return type;
    }
    return {};
}

void renderGraph(benchmark::State& state, nlohmann::json const& graph)
{
    if (auto const missing = missingNodeType(graph); ! missing.empty())
    {
        state.SkipWithError(("node type not built yet: " + missing).c_str());
        return;
    }

    auto const protocol = elem::fixtures::protocolOf(graph);
    auto const numInputs = static_cast<std::size_t>(graph.value("numInputChannels", 0));
    auto const numOutputs = static_cast<std::size_t>(graph.value("numOutputChannels", 2));

    elem::Runtime<float> runtime(benchSampleRate, benchBlockSize);
    elem::fixtures::addInitialResources(runtime, graph);
    for (auto const& step : graph["steps"])
        if (step["op"] == "apply")
        {
            auto const code = runtime.applyInstructions(elem::fixtures::batchFor(graph["instructions"][step["batch"].get<std::size_t>()], protocol));
            if (code != elem::ReturnCode::Ok)
            {
                state.SkipWithError(elem::ReturnCode::describe(code));
                return;
            }
        }

    std::vector<std::vector<float>> inputs(numInputs, std::vector<float>(benchBlockSize, 0.0f));
    std::vector<std::vector<float>> outputs(numOutputs, std::vector<float>(benchBlockSize, 0.0f));
    std::vector<float const*> inputPointers;
    std::vector<float*> outputPointers;
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());

    elem::BlockContext<float> ctx;
    ctx.inputData = inputPointers.data();
    ctx.numInputChannels = numInputs;
    ctx.outputData = outputPointers.data();
    ctx.numOutputChannels = numOutputs;
    ctx.numSamples = benchBlockSize;

    elem::bench::FlushDenormals const flushDenormals;
    auto const drain = [](std::string const&, elem::js::Value) {};
    // Warm-up: one second, so fades and voices settle as in a running session.
    for (int block = 0; block < static_cast<int>(benchSampleRate) / benchBlockSize; ++block)
    {
        runtime.process(ctx);
        runtime.processQueuedEvents(drain);
    }

    for (auto _ : state)
    {
        runtime.process(ctx);
        runtime.processQueuedEvents(drain);
        benchmark::DoNotOptimize(outputs[0].data());
    }
    auto const frames = static_cast<double>(state.iterations()) * benchBlockSize;
    state.counters["time_per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(ELEM_BENCH_GRAPHS))
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::vector<nlohmann::json> graphs;
    graphs.reserve(files.size());
    for (auto const& file : files)
        graphs.push_back(elem::fixtures::loadJsonFile(file.string()));
    for (std::size_t i = 0; i < graphs.size(); ++i)
        benchmark::RegisterBenchmark(files[i].stem().string().c_str(), [&graph = graphs[i]](benchmark::State& state) { renderGraph(state, graph); });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
