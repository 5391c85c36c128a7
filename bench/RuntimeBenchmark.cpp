// Renders each graph of bench/graphs at 48 kHz in blocks of 128 frames, draining events after
// every block as the engine's pump would, and reports the cost per frame (all output channels
// together) with the median block and the slowest block relative to it. Graphs with a "storm"
// (a series of update batches) are replayed as the message thread would apply them, timing the
// apply, the first block after it and gc separately.

#include "BlockTimes.h"
#include "FixtureData.h"
#include "FlushDenormals.h"
#include "StretchedVoices.h"

#include "elem/Runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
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

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

/** Host buffers of one block and the context that points at them. */
struct BlockBuffers
{
    BlockBuffers(std::size_t numInputs, std::size_t numOutputs)
        : inputs(numInputs, std::vector<float>(benchBlockSize, 0.0f)), outputs(numOutputs, std::vector<float>(benchBlockSize, 0.0f))
    {
        for (auto& channel : inputs)
            inputPointers.push_back(channel.data());
        for (auto& channel : outputs)
            outputPointers.push_back(channel.data());
        ctx.inputData = inputPointers.data();
        ctx.numInputChannels = numInputs;
        ctx.outputData = outputPointers.data();
        ctx.numOutputChannels = numOutputs;
        ctx.numSamples = benchBlockSize;
    }

    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float const*> inputPointers;
    std::vector<float*> outputPointers;
    elem::BlockContext<float> ctx;
};

/** Applies one batch; false (with the benchmark skipped) when the runtime refuses it. */
bool applyBatch(benchmark::State& state, elem::Runtime<float>& runtime, elem::js::Value const& batch)
{
    auto const code = runtime.applyInstructions(batch);
    if (code != elem::ReturnCode::Ok)
    {
        state.SkipWithError(elem::ReturnCode::describe(code));
        return false;
    }
    return true;
}

/** A runtime with the graph's resources and its "apply" steps, or null (benchmark skipped). */
std::unique_ptr<elem::Runtime<float>> prepareGraph(benchmark::State& state, nlohmann::json const& graph)
{
    if (auto const missing = missingNodeType(graph); ! missing.empty())
    {
        state.SkipWithError(("node type not built yet: " + missing).c_str());
        return nullptr;
    }
    auto runtime = std::make_unique<elem::Runtime<float>>(benchSampleRate, benchBlockSize);
    elem::fixtures::addInitialResources(*runtime, graph);
    auto const protocol = elem::fixtures::protocolOf(graph);
    for (auto const& step : graph["steps"])
        if (step["op"] == "apply"
            && ! applyBatch(state, *runtime, elem::fixtures::batchFor(graph["instructions"][step["batch"].get<std::size_t>()], protocol)))
            return nullptr;
    return runtime;
}

void renderBlock(elem::Runtime<float>& runtime, BlockBuffers& buffers)
{
    runtime.process(buffers.ctx);
    runtime.processQueuedEvents([](std::string const&, elem::js::Value) {});
}

void renderGraph(benchmark::State& state, nlohmann::json const& graph, std::string const& name)
{
    auto runtime = prepareGraph(state, graph);
    if (runtime == nullptr)
        return;
    BlockBuffers buffers(static_cast<std::size_t>(graph.value("numInputChannels", 0)), static_cast<std::size_t>(graph.value("numOutputChannels", 2)));

    elem::bench::FlushDenormals const flushDenormals;
    // Warm-up: one second, so fades and voices settle as in a running session.
    for (int block = 0; block < static_cast<int>(benchSampleRate) / benchBlockSize; ++block)
        renderBlock(*runtime, buffers);

    elem::bench::BlockTimes blockTimes;
    for (auto _ : state)
    {
        blockTimes.time([&] { renderBlock(*runtime, buffers); });
        benchmark::DoNotOptimize(buffers.outputs[0].data());
    }
    auto const frames = static_cast<double>(state.iterations()) * benchBlockSize;
    state.counters["time_per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    blockTimes.report(state);
    if (name == elem::bench::referenceGraph)
        elem::bench::referenceBlockNs = blockTimes.median();
}

/**
    A storm: after the graph's first batch and a quarter second, each further batch is applied,
    then `blocksAfterEach` blocks are rendered (events drained after each), with gc() after every
    `gcEvery` updates. Reports the apply, the first block after it and gc per update, and the
    whole storm per frame.
*/
void renderStorm(benchmark::State& state, nlohmann::json const& graph)
{
    auto const protocol = elem::fixtures::protocolOf(graph);
    auto const& instructions = graph["instructions"];
    auto const blocksAfterEach = graph["storm"].value("blocksAfterEach", 1);
    auto const gcEvery = graph["storm"].value("gcEvery", 0);
    std::vector<elem::js::Value> updates;
    for (std::size_t i = 1; i < instructions.size(); ++i)
        updates.push_back(elem::fixtures::batchFor(instructions[i], protocol));

    double applyNs = 0.0, firstBlockNs = 0.0, gcNs = 0.0, stormNs = 0.0, frames = 0.0;
    std::size_t updatesApplied = 0, collections = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto runtime = prepareGraph(state, graph);
        if (runtime == nullptr)
            return;
        BlockBuffers buffers(0, static_cast<std::size_t>(graph.value("numOutputChannels", 2)));
        elem::bench::FlushDenormals const flushDenormals;
        for (int block = 0; block < static_cast<int>(benchSampleRate) / benchBlockSize / 4; ++block)
            renderBlock(*runtime, buffers);
        state.ResumeTiming();

        for (std::size_t u = 0; u < updates.size(); ++u)
        {
            auto start = Clock::now();
            if (! applyBatch(state, *runtime, updates[u]))
                return;
            auto const applied = nanosecondsSince(start);
            applyNs += applied;

            start = Clock::now();
            renderBlock(*runtime, buffers);
            auto const firstBlock = nanosecondsSince(start);
            firstBlockNs += firstBlock;

            start = Clock::now();
            for (int block = 1; block < blocksAfterEach; ++block)
                renderBlock(*runtime, buffers);
            auto rest = nanosecondsSince(start);

            if (gcEvery > 0 && (u + 1) % static_cast<std::size_t>(gcEvery) == 0)
            {
                start = Clock::now();
                runtime->gc();
                auto const collected = nanosecondsSince(start);
                gcNs += collected;
                rest += collected;
                ++collections;
            }
            stormNs += applied + firstBlock + rest;
            frames += static_cast<double>(blocksAfterEach) * benchBlockSize;
            ++updatesApplied;
        }
        benchmark::DoNotOptimize(buffers.outputs[0].data());

        state.PauseTiming();
        runtime.reset(); // freeing the graph is not part of the storm
        state.ResumeTiming();
    }
    if (updatesApplied == 0)
        return;
    state.counters["storm_ns_per_frame"] = stormNs / frames;
    state.counters["apply_ns"] = applyNs / static_cast<double>(updatesApplied);
    state.counters["first_block_ns"] = firstBlockNs / static_cast<double>(updatesApplied);
    state.counters["gc_ns"] = collections > 0 ? gcNs / static_cast<double>(collections) : 0.0;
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
    {
        if (graphs[i].contains("storm"))
            benchmark::RegisterBenchmark(files[i].stem().string().c_str(), [&graph = graphs[i]](benchmark::State& state) { renderStorm(state, graph); });
        else
            benchmark::RegisterBenchmark(files[i].stem().string().c_str(),
                                         [&graph = graphs[i], name = files[i].stem().string()](benchmark::State& state) { renderGraph(state, graph, name); });
    }
    elem::bench::registerStretchedVoices();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
