// The largest graphs a runtime with the default limits accepts, rendered in blocks of 512 frames
// at 48 kHz: of each family, as many as the limits take (the node, root and edge counts, the
// memory and the work budget, whichever comes first): roots (each on a shared const), nodes (a
// chain of adds, each also reading a shared const), edges (one add reading one const through
// every edge), constants read at outlet 1023, delay lines read at random delays, convolvers of a
// given impulse response, stretching sample sequences (at the source speed that costs most, and
// at the least). Each reports its median block against the block's own duration (`of_block`), which
// the limits are chosen to keep below one half, the node memory it holds (`memory_mb`) and the
// work units its graph holds of the budget (`work_units`).

#include "BlockTimes.h"
#include "FlushDenormals.h"
#include "StereoOutputBlock.h"

#include "elem/Runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

/** Roots 1..count, each on const 0. */
Array rootsBatch(int count)
{
    Array batch {create(0, "const"), Array {3, 0, "value", 0.25}};
    Array active;
    for (int id = 1; id <= count; ++id)
    {
        batch.push_back(create(id, "root"));
        batch.push_back(Array {3, id, "channel", id % 2});
        batch.push_back(append(id, 0));
        active.push_back(id);
    }
    batch.push_back(Array {4, active});
    return batch;
}

/** Root 0 on a chain of adds 2..count+1, each reading the previous one and const 1. */
Array nodesBatch(int count)
{
    Array batch {create(0, "root"), Array {3, 0, "channel", 0}, create(1, "const"), Array {3, 1, "value", 1e-6}};
    auto const last = count + 1;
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

/** Root 0 on add 1, which reads const 2 through `count` edges. */
Array edgesBatch(int count)
{
    Array batch {create(0, "root"), Array {3, 0, "channel", 0}, create(1, "add"), create(2, "const"), Array {3, 2, "value", 1e-6}, append(0, 1)};
    for (int e = 0; e < count; ++e)
        batch.push_back(append(1, 2));
    batch.push_back(Array {4, Array {0}});
    return batch;
}

/** Root 0 on add 1, which reads `count` consts, each at outlet 1023. */
Array outletsBatch(int count)
{
    Array batch {create(0, "root"), Array {3, 0, "channel", 0}, create(1, "add"), append(0, 1)};
    for (int id = 2; id < 2 + count; ++id)
    {
        batch.push_back(create(id, "const"));
        batch.push_back(Array {3, id, "value", 1e-6});
        batch.push_back(Array {2, 1, id, 1023});
    }
    batch.push_back(Array {4, Array {0}});
    return batch;
}

/** Root 0 on add 1, which reads `count` nodes made by `nodeAt(id)`, ids from 10, after `setup`. */
Array heavyBatch(Array const& setup, int count, std::function<Array(int id)> const& nodeAt)
{
    Array batch {create(0, "root"), Array {3, 0, "channel", 0}, create(1, "add"), append(0, 1), Array {4, Array {0}}};
    batch.insert(batch.end(), setup.begin(), setup.end());
    for (int id = 10; id < 10 + count; ++id)
    {
        auto node = nodeAt(id);
        batch.insert(batch.end(), node.begin(), node.end());
        batch.push_back(append(1, id));
    }
    return batch;
}

/** Delay lines sharing all the frames allowed, each reading const 2 at a random delay (rand 3 x
    the line's length, in mul 4), so that every read of every line lands somewhere else in
    memory. */
Array delaysBatch(int count)
{
    auto const size = static_cast<double>(defaults.maxDelayLineFrames / static_cast<std::size_t>(std::max(count, 1)));
    Array const setup {create(2, "const"), Array {3, 2, "value", 1e-6}, create(3, "rand"), create(4, "mul"), create(5, "const"),
                       Array {3, 5, "value", size}, append(4, 3), append(4, 5), create(6, "const"), Array {3, 6, "value", 0.5}};
    return heavyBatch(setup, count, [size](int id) {
        return Array {create(id, "delay"), Array {3, id, "size", size}, append(id, 4), append(id, 6), append(id, 2)};
    });
}

/** Convolvers of the impulse response "ir", reading a const. */
Array convolversBatch(int count)
{
    return heavyBatch(Array {create(2, "const"), Array {3, 2, "value", 0.25}}, count, [](int id) {
        return Array {create(id, "convolve"), Array {3, id, "path", "ir"}, append(id, 2)};
    });
}

/** Stereo "mc.sampleseq2" nodes playing "stereo" at `stretch` and `shift` against the runtime's
    time in seconds (the path set last, so that each node makes one stretcher). */
std::function<Array(int)> stretchersBatch(double stretch, double shift)
{
    return [=](int count) {
        Array const setup {create(2, "div"), create(3, "time"), create(4, "sr"), append(2, 3), append(2, 4)};
        return heavyBatch(setup, count, [=](int id) {
            return Array {create(id, "mc.sampleseq2"), Array {3, id, "seq", Array {elem::js::Object {{"value", 1}, {"time", 0}}}},
                          Array {3, id, "stretch", stretch}, Array {3, id, "duration", stretch}, Array {3, id, "shift", shift},
                          Array {3, id, "path", "stereo"}, append(id, 2)};
        });
    };
}

/** The impulse response "ir" of `frames` of noise. */
std::function<void(elem::Runtime<float>&)> impulseResponse(std::size_t frames)
{
    return [frames](elem::Runtime<float>& runtime) {
        std::vector<float> response(frames);
        for (std::size_t i = 0; i < frames; ++i)
            response[i] = static_cast<float>(static_cast<int>((i * 7919) % 2001) - 1000) * 1e-6f;
        runtime.addSharedResource("ir", std::make_shared<elem::AudioBufferResource>(response));
    };
}

/** "stereo": a second of noise in two channels. */
void stereoNoise(elem::Runtime<float>& runtime)
{
    std::vector<float> left(48000), right(48000);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<float>(static_cast<int>((i * 7919) % 2001) - 1000) * 1e-3f;
        right[i] = -left[i];
    }
    float const* channels[] = {left.data(), right.data()};
    runtime.addSharedResource("stereo", std::make_shared<elem::AudioBufferResource>(channels, 2, left.size()));
}

/** One family of graphs: the batch of `count` of its nodes (or roots, or edges), the most the
    count limits could allow, and the resources it needs. */
struct Family
{
    std::function<Array(int count)> batchOf;
    int most;
    std::function<void(elem::Runtime<float>&)> prepare = [](elem::Runtime<float>&) {};
};

/** Applies (and commits) the family's batch of `count` to a runtime prepared for it. */
int apply(elem::Runtime<float>& runtime, Family const& family, int count)
{
    family.prepare(runtime);
    auto batch = family.batchOf(count);
    batch.push_back(Array {5});
    return runtime.applyInstructions(batch);
}

/** The largest count of the family that a runtime with the default limits accepts whole. */
int largestAccepted(Family const& family)
{
    int accepted = 0, refused = family.most + 1;
    while (refused - accepted > 1)
    {
        auto const count = accepted + (refused - accepted) / 2;
        elem::Runtime<float> probe(sampleRate, blockSize);
        (apply(probe, family, count) == elem::ReturnCode::Ok ? accepted : refused) = count;
    }
    return accepted;
}

void renderLargest(benchmark::State& state, Family const& family)
{
    auto const count = largestAccepted(family);
    elem::Runtime<float> runtime(sampleRate, blockSize);
    if (auto const code = apply(runtime, family, count); code != elem::ReturnCode::Ok)
        return state.SkipWithError(elem::ReturnCode::describe(code));
    state.counters["count"] = count;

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
    state.counters["work_units"] = static_cast<double>(runtime.workInUse());
}

int const mostNodes = static_cast<int>(defaults.maxNodes);

BENCHMARK_CAPTURE(renderLargest, largest_accepted_roots, Family {rootsBatch, static_cast<int>(defaults.maxRoots)});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_nodes, Family {nodesBatch, mostNodes - 2});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_edges, Family {edgesBatch, static_cast<int>(defaults.maxEdges) - 1});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_outlets, Family {outletsBatch, mostNodes - 2});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_delays, Family {delaysBatch, mostNodes - 10});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_convolvers_64, Family {convolversBatch, mostNodes - 10, impulseResponse(64)});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_convolvers_320, Family {convolversBatch, mostNodes - 10, impulseResponse(320)});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_convolvers_4096, Family {convolversBatch, mostNodes - 10, impulseResponse(4096)});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_convolvers_65536, Family {convolversBatch, mostNodes - 10, impulseResponse(65536)});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_convolver, Family {convolversBatch, 1, impulseResponse(defaults.maxConvolutionFrames)});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_stretchers, Family {stretchersBatch(1.5, 3), mostNodes - 10, stereoNoise});
// A quarter of the time, four octaves down, the source read 64 times as fast: the costliest.
BENCHMARK_CAPTURE(renderLargest, largest_accepted_stretchers_reading_fastest, Family {stretchersBatch(0.25, -48), mostNodes - 10, stereoNoise});
BENCHMARK_CAPTURE(renderLargest, largest_accepted_stretchers_reading_slowest, Family {stretchersBatch(4, 48), mostNodes - 10, stereoNoise});

} // namespace
