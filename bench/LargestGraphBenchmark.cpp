// The largest graphs a runtime with the default limits accepts, rendered in blocks of 512 frames
// at 48 kHz: as many roots as allowed (each on a shared const), as many nodes as allowed (a chain
// of adds, each also reading a shared const), and as many edges as allowed (one add reading one
// const through every edge). Each reports its median block against the block's own duration
// (`of_block`), which the limits are chosen to keep below 1.

#include "BlockTimes.h"
#include "FlushDenormals.h"
#include "StereoOutputBlock.h"

#include "elem/Runtime.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace
{

using elem::js::Array;
using elem::js::Value;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

elem::RuntimeLimits const defaults;

Value create(int id, char const* type)
{
    return Array {0, id, type};
}

Value append(int parent, int child)
{
    return Array {2, parent, child, 0};
}

/** Roots 1..maxRoots, each on const 0. */
Array rootsBatch()
{
    Array batch {create(0, "const"), Array {3, 0, "value", 0.25}};
    Array active;
    for (int id = 1; id <= static_cast<int>(defaults.maxRoots); ++id)
    {
        batch.push_back(create(id, "root"));
        batch.push_back(Array {3, id, "channel", id % 2});
        batch.push_back(append(id, 0));
        active.push_back(id);
    }
    batch.push_back(Array {4, active});
    return batch;
}

/** Root 0 on a chain of adds 2..maxNodes-1, each reading the previous one and const 1. */
Array nodesBatch()
{
    Array batch {create(0, "root"), create(1, "const"), Array {3, 1, "value", 1e-6}};
    auto const last = static_cast<int>(defaults.maxNodes) - 1;
    for (int id = 2; id <= last; ++id)
    {
        batch.push_back(create(id, "add"));
        if (id > 2)
            batch.push_back(append(id, id - 1));
        batch.push_back(append(id, 1));
    }
    batch.push_back(append(0, last));
    batch.push_back(Array {4, Array {0}});
    return batch;
}

/** Root 0 on add 1, which reads const 2 through all the other edges allowed. */
Array edgesBatch()
{
    Array batch {create(0, "root"), create(1, "add"), create(2, "const"), Array {3, 2, "value", 1e-6}, append(0, 1)};
    for (std::size_t e = 1; e < defaults.maxEdges; ++e)
        batch.push_back(append(1, 2));
    batch.push_back(Array {4, Array {0}});
    return batch;
}

void renderLargest(benchmark::State& state, Array batch)
{
    elem::Runtime<float> runtime(sampleRate, blockSize);
    batch.push_back(Array {5});
    if (auto const code = runtime.applyInstructions(batch); code != elem::ReturnCode::Ok)
        return state.SkipWithError(elem::ReturnCode::describe(code));

    elem::bench::StereoOutputBlock output(blockSize);
    elem::bench::FlushDenormals const flushDenormals;
    for (int block = 0; block < 50; ++block) // past the roots' fade-in
        runtime.process(output.ctx);

    elem::bench::BlockTimes times;
    for (auto _ : state)
        times.time([&] {
            runtime.process(output.ctx);
            runtime.processQueuedEvents([](std::string const&, elem::js::Value) {});
            benchmark::DoNotOptimize(output.left.data());
        });
    auto const median = times.median();
    state.counters["median_block_ns"] = median;
    state.counters["of_block"] = median / (1e9 * blockSize / sampleRate);
}

BENCHMARK_CAPTURE(renderLargest, largest_accepted_roots, rootsBatch());
BENCHMARK_CAPTURE(renderLargest, largest_accepted_nodes, nodesBatch());
BENCHMARK_CAPTURE(renderLargest, largest_accepted_edges, edgesBatch());

} // namespace
