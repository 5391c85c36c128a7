// A 16-voice sampler played by MIDI: midinotein -> midinoteallocate {voices: 16} -> per voice
// midinoteunpack {channel: i} -> sample (triggered by the voice's gate, rate from its frequency)
// x adsr -> svf lowpass, all voices summed. The adsr is built from native nodes the way the front
// end composes it. A repeating pattern (a note every 62.5 ms, each held for 750 ms, 0.3 s release)
// keeps every voice busy; its MIDI reaches the graph through the block's input events.

#include "FlushDenormals.h"
#include "StereoOutputBlock.h"

#include "elem/Runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using elem::js::Array;
using elem::js::Value;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr int voiceCount = 16;

/** Collects one instruction batch: each call creates a node, sets its properties and appends its children. */
class BatchBuilder
{
public:
    int node(char const* type, std::vector<int> const& children = {}, std::vector<std::pair<char const*, Value>> const& props = {})
    {
        int const id = nextId++;
        add({0, id, type});
        for (auto const& [key, value] : props)
            add({3, id, key, value});
        for (int const child : children)
            add({2, id, child, 0});
        return id;
    }

    int constant(double value) { return node("const", {}, {{"value", value}}); }

    /** Connects a child's given outlet (the node() children use outlet 0). */
    void connect(int parent, int child, int outlet) { add({2, parent, child, outlet}); }

    /** x = condition ? a : b for a 0/1 condition, as the front end writes it. */
    int select(int condition, int a, int b)
    {
        return node("add", {node("mul", {condition, a}), node("mul", {node("sub", {constant(1.0), condition}), b})});
    }

    /** The front end's adsr: a pole smoothing towards 1, the sustain level or 0, with a time
        constant of the attack, decay or release time. */
    int adsr(double attack, double decay, double sustain, double release, int gate)
    {
        int const sr = node("sr");
        int const inAttack = node("le", {node("counter", {gate}), node("mul", {constant(attack), sr})});
        int const target = select(gate, select(inAttack, constant(1.0), constant(sustain)), constant(0.0));
        int const t60 = node("max", {constant(0.0001), select(gate, select(inAttack, constant(attack), constant(decay)), constant(release))});
        int const pole = node("exp", {node("div", {constant(-1.0), node("mul", {node("div", {t60, constant(6.91)}), sr})})});
        return node("pole", {pole, node("mul", {node("sub", {constant(1.0), pole}), target})});
    }

    Value finish(int root)
    {
        add({4, Array {root}});
        add({5});
        return Value(std::move(batch));
    }

private:
    void add(Array instruction) { batch.emplace_back(std::move(instruction)); }

    Array batch;
    int nextId = 1;
};

Value samplerGraph()
{
    BatchBuilder b;
    int const allocate = b.node("midinoteallocate", {b.node("midinotein")}, {{"voices", voiceCount}});
    std::vector<int> voices;
    for (int v = 0; v < voiceCount; ++v)
    {
        int const unpack = b.node("midinoteunpack", {allocate}, {{"channel", v}});
        int const gate = b.node("ge"); // velocity above 0
        b.connect(gate, unpack, 1);
        b.connect(gate, b.constant(0.0), 0);
        int const rate = b.node("div", {unpack, b.constant(261.6256)}); // the sample is a middle C
        int const sample = b.node("sample", {gate, rate}, {{"path", "tone"}, {"mode", "trigger"}});
        int const envelope = b.adsr(0.005, 0.1, 0.7, 0.3, gate);
        voices.push_back(b.node("svf", {b.constant(2000.0), b.constant(0.707), b.node("mul", {sample, envelope})}, {{"mode", "lowpass"}}));
    }
    int const root = b.node("root", {b.node("add", voices)}, {{"channel", 0}});
    return b.finish(root);
}

/** Two seconds of a decaying middle C with a few partials. */
std::vector<float> tone()
{
    std::vector<float> samples(static_cast<std::size_t>(2 * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        double const t = static_cast<double>(i) / sampleRate;
        double const phase = 2.0 * std::numbers::pi * 261.6256 * t;
        samples[i] = static_cast<float>(std::exp(-2.0 * t) * (std::sin(phase) + 0.4 * std::sin(2.0 * phase) + 0.2 * std::sin(3.0 * phase)));
    }
    return samples;
}

/** One second of MIDI, block by block: 16 notes 62.5 ms apart, each released 750 ms after it starts. */
std::vector<elem::BlockEventList> pattern()
{
    constexpr int blocksPerCycle = static_cast<int>(sampleRate) / blockSize; // 375
    constexpr int step = static_cast<int>(sampleRate) / 16;
    std::vector<elem::BlockEventList> blocks(blocksPerCycle);
    auto const place = [&](int time, elem::MidiEvent message) {
        time %= static_cast<int>(sampleRate);
        blocks[static_cast<std::size_t>(time / blockSize)].push_back(elem::BlockEvent(time % blockSize, message));
    };
    for (int s = 0; s < 16; ++s)
    {
        auto const note = static_cast<std::uint8_t>(48 + (s * 7) % 24);
        place(s * step, {0x90, note, 100});
        place(s * step + 12 * step, {0x80, note, 0});
    }
    for (auto& block : blocks)
        block.sortByTime();
    return blocks;
}

void midiSampler16Voices(benchmark::State& state)
{
    elem::Runtime<float> runtime(sampleRate, blockSize);
    runtime.addSharedResource("tone", std::make_shared<elem::AudioBufferResource>(tone()));
    if (auto const code = runtime.applyInstructions(samplerGraph()); code != elem::ReturnCode::Ok)
    {
        state.SkipWithError(elem::ReturnCode::describe(code));
        return;
    }
    auto const midi = pattern();

    elem::bench::StereoOutputBlock output(blockSize);
    auto& ctx = output.ctx;

    elem::bench::FlushDenormals const flushDenormals;
    auto const drain = [](std::string const&, Value) {};
    std::size_t block = 0;
    auto const renderBlock = [&] {
        ctx.inputEvents = &midi[block++ % midi.size()];
        runtime.process(ctx);
        runtime.processQueuedEvents(drain);
    };
    float loudest = 0.0f;
    for (std::size_t warmUp = 0; warmUp < midi.size(); ++warmUp) // one cycle: every voice in use
    {
        renderBlock();
        for (float const x : output.left)
            loudest = std::max(loudest, std::abs(x));
    }
    if (loudest == 0.0f)
    {
        state.SkipWithError("the pattern played nothing");
        return;
    }

    for (auto _ : state)
    {
        renderBlock();
        benchmark::DoNotOptimize(output.left.data());
    }
    auto const frames = static_cast<double>(state.iterations()) * blockSize;
    state.counters["time_per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(midiSampler16Voices);

} // namespace
