// Stretched stereo voices: 1, 4 and 8 "mc.sampleseq2" nodes, each playing a 2 s stereo drum loop
// (decaying noise hits over a two-partial tone) at a stretch of 1.5 or 0.75, restarted every
// stretched length, all summed into two outputs, at 48 kHz in blocks of 128 frames. Reports the
// median block per voice, also relative to filter_delay_chain's median block in the same run
// (when it ran first), the slowest block relative to the median, and the median block's share
// of the block's real-time budget.

#include "BlockTimes.h"
#include "FlushDenormals.h"
#include "StereoOutputBlock.h"
#include "StretchedVoices.h"

#include "elem/Runtime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace elem::bench
{
namespace
{
using js::Array;
using js::Object;
using js::Value;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr double loopSeconds = 2.0;

/** Two seconds of a drum loop: a hit every quarter second over a low tone, a little apart in the two channels. */
std::vector<float> loopChannel(std::size_t channel)
{
    std::vector<float> samples(static_cast<std::size_t>(loopSeconds * sampleRate));
    std::uint32_t noise = 12345u + static_cast<std::uint32_t>(channel);
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        auto const t = static_cast<double>(i) / sampleRate;
        auto const sinceHit = std::fmod(t, 0.25);
        noise = noise * 1664525u + 1013904223u;
        auto const white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
        auto const tone = 0.2 * std::sin(2.0 * std::numbers::pi * 110.0 * t) + 0.1 * std::sin(2.0 * std::numbers::pi * 330.0 * t + static_cast<double>(channel));
        samples[i] = static_cast<float>(tone + 0.5 * white * std::exp(-sinceHit * 30.0));
    }
    return samples;
}

Value stretchedVoicesGraph(int voices, double stretch)
{
    Array batch;
    int nextId = 1;
    auto const node = [&](char const* type) {
        batch.push_back(Array {0, nextId, type});
        return nextId++;
    };
    auto const prop = [&](int id, char const* key, Value value) { batch.push_back(Array {3, id, key, std::move(value)}); };
    auto const connect = [&](int parent, int child, int outlet) { batch.push_back(Array {2, parent, child, outlet}); };

    // Seconds into the stretched loop, starting over every stretched length: each start is a
    // jump back to the note's beginning.
    auto const period = loopSeconds * stretch;
    auto const phasor = node("phasor");
    auto const frequency = node("const");
    prop(frequency, "value", 1.0 / period);
    connect(phasor, frequency, 0);
    auto const length = node("const");
    prop(length, "value", period);
    auto const time = node("mul");
    connect(time, phasor, 0);
    connect(time, length, 0);

    auto const sumLeft = node("add");
    auto const sumRight = node("add");
    for (int v = 0; v < voices; ++v)
    {
        auto const voice = node("mc.sampleseq2");
        prop(voice, "path", "loop");
        prop(voice, "seq", Array {Object {{"value", 1.0}, {"time", 0.0}}});
        // The loop's length on the stretched time line, so that the readers play straight through
        // it: any other length has them jump back to where the time says every block.
        prop(voice, "duration", period);
        prop(voice, "stretch", stretch);
        connect(voice, time, 0);
        connect(sumLeft, voice, 0);
        connect(sumRight, voice, 1);
    }
    auto const left = node("root");
    prop(left, "channel", 0);
    connect(left, sumLeft, 0);
    auto const right = node("root");
    prop(right, "channel", 1);
    connect(right, sumRight, 0);
    batch.push_back(Array {4, Array {left, right}});
    batch.push_back(Array {5});
    return Value(std::move(batch));
}

void stretchedVoices(benchmark::State& state, int voices, double stretch)
{
    Runtime<float> runtime(sampleRate, blockSize);
    auto const left = loopChannel(0), right = loopChannel(1);
    float const* channels[] = {left.data(), right.data()};
    runtime.addSharedResource("loop", std::make_shared<AudioBufferResource>(channels, 2, left.size()));
    if (auto const code = runtime.applyInstructions(stretchedVoicesGraph(voices, stretch)); code != ReturnCode::Ok)
    {
        state.SkipWithError(ReturnCode::describe(code));
        return;
    }

    StereoOutputBlock output(blockSize);
    FlushDenormals const flushDenormals;
    auto const drain = [](std::string const&, Value) {};
    auto const renderBlock = [&] {
        runtime.process(output.ctx);
        runtime.processQueuedEvents(drain);
    };

    // Past the latency and the first start, so every voice sounds.
    float loudest = 0.0f;
    for (int block = 0; block < static_cast<int>(sampleRate) / blockSize; ++block)
    {
        renderBlock();
        for (float const x : output.left)
            loudest = std::max(loudest, std::abs(x));
    }
    if (loudest == 0.0f)
    {
        state.SkipWithError("the voices played nothing");
        return;
    }

    BlockTimes times;
    for (auto _ : state)
    {
        times.time(renderBlock);
        benchmark::DoNotOptimize(output.left.data());
    }
    times.report(state);
    auto const perVoice = times.median() / voices;
    state.counters["per_voice_median_ns"] = perVoice;
    if (referenceBlockNs > 0.0)
        state.counters["per_voice_x_filter_delay_chain"] = perVoice / referenceBlockNs;
    state.counters["median_budget_share"] = times.median() / (1.0e9 * blockSize / sampleRate);
}

} // namespace

void registerStretchedVoices()
{
    for (double const stretch : {1.5, 0.75})
        for (int const voices : {1, 4, 8})
        {
            auto const name = "stretched_voices/" + std::to_string(voices) + "/stretch_" + (stretch == 1.5 ? "1.5" : "0.75");
            benchmark::RegisterBenchmark(name.c_str(), [voices, stretch](benchmark::State& state) { stretchedVoices(state, voices, stretch); });
        }
}

} // namespace elem::bench
