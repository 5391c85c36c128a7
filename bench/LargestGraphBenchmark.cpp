// The largest graphs a runtime with the default limits accepts, rendered in blocks of 512 frames
// at 48 kHz: as many roots as allowed (each on a shared const), as many nodes as allowed (a chain
// of adds, each also reading a shared const), as many edges as allowed (one add reading one
// const through every edge), and of each heavy family as many as the limits take: constants
// read at outlet 1023, delay lines, convolvers of a given impulse response, stretching sample
// sequences. Each reports its median block against the block's own duration (`of_block`), which
// the limits are chosen to keep below one half, and the node memory it holds (`memory_mb`).

#include "BlockTimes.h"
#include "FlushDenormals.h"
#include "StereoOutputBlock.h"

#include "elem/Runtime.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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
    Array batch {create(0, "root"), Array {3, 0, "channel", 0}, create(1, "const"), Array {3, 1, "value", 1e-6}};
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
    Array batch {create(0, "root"), Array {3, 0, "channel", 0}, create(1, "add"), create(2, "const"), Array {3, 2, "value", 1e-6}, append(0, 1)};
    for (std::size_t e = 1; e < defaults.maxEdges; ++e)
        batch.push_back(append(1, 2));
    batch.push_back(Array {4, Array {0}});
    return batch;
}

/** Root 0 on add 1, which reads 2..maxNodes-1 consts, each at outlet 1023. */
Array outletsBatch()
{
    Array batch {create(0, "root"), Array {3, 0, "channel", 0}, create(1, "add"), append(0, 1)};
    for (int id = 2; id < static_cast<int>(defaults.maxNodes); ++id)
    {
        batch.push_back(create(id, "const"));
        batch.push_back(Array {3, id, "value", 1e-6});
        batch.push_back(Array {2, 1, id, 1023});
    }
    batch.push_back(Array {4, Array {0}});
    return batch;
}

/** Root 0 on add 1, which reads as many delay lines as there may be nodes, sharing the frames
    allowed between them, each reading const 2. */
Array delaysBatch()
{
    Array batch {create(0, "root"), Array {3, 0, "channel", 0}, create(1, "add"), append(0, 1), create(2, "const"), Array {3, 2, "value", 1e-6}};
    auto const lines = static_cast<int>(defaults.maxNodes) - 3;
    for (int id = 3; id < 3 + lines; ++id)
    {
        batch.push_back(create(id, "delay"));
        batch.push_back(Array {3, id, "size", static_cast<double>(defaults.maxDelayLineFrames / static_cast<std::size_t>(lines))});
        batch.push_back(append(id, 2));
        batch.push_back(append(1, id));
    }
    batch.push_back(Array {4, Array {0}});
    return batch;
}

/** Root 0 on add 1, which reads nodes made by `nodeAt(id)` (reading signal 2) until the runtime
    refuses one; how many it took. */
int fillUntilRefused(elem::Runtime<float>& runtime, Array setup, std::function<Array(int id)> const& nodeAt)
{
    Array batch {create(0, "root"), Array {3, 0, "channel", 0}, create(1, "add"), append(0, 1), Array {4, Array {0}}};
    batch.insert(batch.end(), setup.begin(), setup.end());
    runtime.applyInstructions(batch);
    for (int id = 10; id < static_cast<int>(defaults.maxNodes); ++id)
    {
        auto node = nodeAt(id);
        node.push_back(append(1, id));
        if (runtime.applyInstructions(node) != elem::ReturnCode::Ok)
            return id - 10;
    }
    return static_cast<int>(defaults.maxNodes) - 10;
}

/** Convolvers of a noise-like impulse response of `frames`, reading a const. */
int convolvers(elem::Runtime<float>& runtime, std::size_t frames)
{
    std::vector<float> response(frames);
    for (std::size_t i = 0; i < frames; ++i)
        response[i] = static_cast<float>(static_cast<int>((i * 7919) % 2001) - 1000) * 1e-6f;
    runtime.addSharedResource("ir", std::make_shared<elem::AudioBufferResource>(response));
    return fillUntilRefused(runtime, Array {create(2, "const"), Array {3, 2, "value", 0.25}}, [](int id) {
        return Array {create(id, "convolve"), Array {3, id, "path", "ir"}, append(id, 2)};
    });
}

/** Stereo "mc.sampleseq2" nodes playing a second of noise at stretch 1.5 and shift 3 against
    the runtime's time in seconds. */
int stretchers(elem::Runtime<float>& runtime)
{
    std::vector<float> left(48000), right(48000);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<float>(static_cast<int>((i * 7919) % 2001) - 1000) * 1e-3f;
        right[i] = -left[i];
    }
    float const* channels[] = {left.data(), right.data()};
    runtime.addSharedResource("stereo", std::make_shared<elem::AudioBufferResource>(channels, 2, left.size()));
    Array const setup {create(2, "div"), create(3, "time"), create(4, "sr"), append(2, 3), append(2, 4)};
    return fillUntilRefused(runtime, setup, [](int id) {
        return Array {create(id, "mc.sampleseq2"), Array {3, id, "path", "stereo"},
                      Array {3, id, "seq", Array {elem::js::Object {{"value", 1}, {"time", 0}}}}, Array {3, id, "stretch", 1.5},
                      Array {3, id, "shift", 3}, append(id, 2)};
    });
}

/** `build` makes the graph and answers how many heavy nodes it holds (0 where it is not filled). */
void renderLargest(benchmark::State& state, std::function<int(elem::Runtime<float>&)> build)
{
    elem::Runtime<float> runtime(sampleRate, blockSize);
    state.counters["heavy_nodes"] = build(runtime);
    if (auto const code = runtime.applyInstructions(Array {Array {5}}); code != elem::ReturnCode::Ok)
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
    state.counters["memory_mb"] = static_cast<double>(runtime.memoryInUse()) / (1 << 20);
}

std::function<int(elem::Runtime<float>&)> applying(Array (*batchOf)())
{
    return [batchOf](elem::Runtime<float>& runtime) {
        runtime.applyInstructions(batchOf());
        return 0;
    };
}

BENCHMARK_CAPTURE(renderLargest, largest_accepted_roots, applying(rootsBatch));
BENCHMARK_CAPTURE(renderLargest, largest_accepted_nodes, applying(nodesBatch));
BENCHMARK_CAPTURE(renderLargest, largest_accepted_edges, applying(edgesBatch));
BENCHMARK_CAPTURE(renderLargest, largest_accepted_outlets, applying(outletsBatch));
BENCHMARK_CAPTURE(renderLargest, largest_accepted_delays, applying(delaysBatch));
BENCHMARK_CAPTURE(renderLargest, largest_accepted_convolvers_64, [](auto& runtime) { return convolvers(runtime, 64); });
BENCHMARK_CAPTURE(renderLargest, largest_accepted_convolvers_320, [](auto& runtime) { return convolvers(runtime, 320); });
BENCHMARK_CAPTURE(renderLargest, largest_accepted_convolvers_4096, [](auto& runtime) { return convolvers(runtime, 4096); });
BENCHMARK_CAPTURE(renderLargest, largest_accepted_convolvers_65536, [](auto& runtime) { return convolvers(runtime, 65536); });
BENCHMARK_CAPTURE(renderLargest, largest_accepted_convolver, [](auto& runtime) { return convolvers(runtime, defaults.maxConvolutionFrames); });
BENCHMARK_CAPTURE(renderLargest, largest_accepted_stretchers, stretchers);

} // namespace
