/*
 * Renders an input clip offline through one of two time-stretching sample sequencers: a runtime
 * graph whose "mc.sampleseq2" node is fed a seconds clock, or a StereoSampleSeqNode driven
 * directly with position, tempo and play inputs. Both take their length from outputFrames and pull
 * audio through renderBlocks, which calls a per-block callback and copies each block into a
 * PlanarAudio. A refused graph or property is returned as the string alternative of Rendered
 * instead of audio.
 */
#include "Renders.h"

#include "engine/BeatClock.h"
#include "engine/nodes/StereoSampleSeqNode.h"

#include "elem/ReturnCode.h"
#include "elem/Runtime.h"

#include <cmath>
#include <memory>
#include <vector>

namespace revura::stretchrender
{
namespace
{
// Both the runtime and the engine node are set up for this block size, and renderBlocks always
// asks for this many frames.
constexpr std::size_t blockSize = 128;

// Output length is the stretched input plus the fixed tail, rounded up. For example, 48000 input
// frames at 48 kHz with ratio 2 give 96000 + 3 × 48000 = 240000 frames.
std::size_t outputFrames (const PlanarAudio& input, double sampleRate, double ratio)
{
    return static_cast<std::size_t> (std::ceil ((static_cast<double> (input.numFrames) * ratio) + tailSeconds * sampleRate));
}

// Wraps the input's channels as one shared resource that both renderers register under the name
// "input".
std::shared_ptr<elem::AudioBufferResource> bufferOf (const PlanarAudio& input)
{
    std::vector<const float*> channels;
    for (std::size_t c = 0; c < input.numChannels; ++c)
        channels.push_back (input.channel (c));
    return std::make_shared<elem::AudioBufferResource> (channels.data(), channels.size(), input.numFrames);
}

/** Renders `frames` frames a block at a time; block(outputs, n) fills the next n frames. */
template <typename Block>
PlanarAudio renderBlocks (std::size_t channels, std::size_t frames, Block&& block)
{
    PlanarAudio output (channels, frames);
    // There are at least two scratch channels because the engine node always writes a stereo pair,
    // even for a mono input.
    std::vector<std::vector<float>> scratch (std::max<std::size_t> (channels, 2), std::vector<float> (blockSize));
    std::vector<float*> pointers;
    for (auto& channel : scratch)
        pointers.push_back (channel.data());
    for (std::size_t done = 0; done < frames; done += blockSize)
    {
        const auto n = std::min (blockSize, frames - done);
        // Every call processes a full block. For the last block, only its first n frames are
        // copied, so the excess past `frames` is dropped.
        block (pointers.data(), blockSize);
        for (std::size_t c = 0; c < channels; ++c)
            std::copy_n (scratch[c].data(), n, output.channel (c) + done);
    }
    return output;
}
} // namespace

Rendered renderSampleSequence (const PlanarAudio& input, double sampleRate, double ratio, double semitones)
{
    // The runtime processes blocks of the same size that renderBlocks hands to the callback.
    elem::Runtime<float> runtime (sampleRate, static_cast<int> (blockSize));
    runtime.addSharedResource ("input", bufferOf (input));
    using elem::js::Array;
    using elem::js::Object;
    using elem::js::Value;
    // These build Elementary instruction arrays. Type 0 creates a node, 3 sets a property, and 2
    // appends a child to a parent at the given output index.
    const auto node = [] (double id, const char* type) { return Value (Array { 0.0, id, type }); };
    const auto property = [] (double id, const char* key, Value value) { return Value (Array { 3.0, id, key, std::move (value) }); };
    const auto edge = [] (double parent, double child, double output) { return Value (Array { 2.0, parent, child, output }); };
    // This is the input's length in seconds, so "duration" is the stretched length in seconds.
    const auto seconds = static_cast<double> (input.numFrames) / sampleRate;

    // The node takes its properties one at a time: each refusal is reported on its own.
    const std::pair<const char*, Value> properties[] = {
        { "path", Value ("input") },
        { "seq", Value (Array { Value (Object { { "value", 1.0 }, { "time", 0.0 } }) }) },
        { "duration", Value (seconds * ratio) },
        { "stretch", Value (ratio) },
        { "shift", Value (semitones) },
    };
    // Node 10 divides the sample time by the sample rate, making a clock in seconds, and that
    // clock is the only child of the sequencer node 20.
    Array batch { node (10, "div"), node (11, "time"), node (12, "sr"), edge (10, 11, 0), edge (10, 12, 0), node (20, "mc.sampleseq2"), edge (20, 10, 0) };
    if (runtime.applyInstructions (Value (batch)) != elem::ReturnCode::Ok)
        return std::string ("the runtime refused the sample sequence's graph");
    // Each property goes in its own batch, so a refusal names the exact key and value.
    for (const auto& [key, value] : properties)
        if (const auto code = runtime.applyInstructions (Value (Array { property (20, key, value) })); code != elem::ReturnCode::Ok)
            return "mc.sampleseq2 refused " + std::string (key) + " " + value.toString() + ": " + elem::ReturnCode::describe (code);

    Array roots;
    Array graph;
    for (std::size_t c = 0; c < input.numChannels; ++c)
    {
        // Root ids start at 1, below the fixed ids 10 to 20, and root c takes output c of the
        // multichannel sequencer.
        const auto id = 1.0 + static_cast<double> (c);
        graph.push_back (node (id, "root"));
        graph.push_back (property (id, "channel", Value (static_cast<double> (c))));
        graph.push_back (property (id, "fadeInMs", Value (0.0)));
        graph.push_back (edge (id, 20, static_cast<double> (c)));
        roots.push_back (Value (id));
    }
    // Instruction 4 activates exactly these roots, and 5 commits everything sent so far.
    graph.push_back (Value (Array { 4.0, Value (roots) }));
    graph.push_back (Value (Array { 5.0 }));
    if (runtime.applyInstructions (Value (graph)) != elem::ReturnCode::Ok)
        return std::string ("the runtime refused the output roots");

    // The runtime writes as many channels as the input has, one per root.
    return renderBlocks (input.numChannels, outputFrames (input, sampleRate, ratio), [&] (float** outputs, std::size_t n) {
        elem::BlockContext<float> ctx;
        ctx.outputData = outputs;
        ctx.numOutputChannels = input.numChannels;
        ctx.numSamples = n;
        runtime.process (ctx);
    });
}

Rendered renderEngineSequence (const PlanarAudio& input, double sampleRate, double ratio, double semitones)
{
    // The host tempo is fixed, so setting the sample's tempo to 120 × ratio is what makes the node
    // stretch by `ratio`.
    constexpr double hostTempo = 120.0;
    StereoSampleSeqNode<float> node (1, sampleRate, static_cast<int> (blockSize));
    elem::SharedResourceMap resources;
    resources.add ("input", bufferOf (input));
    using elem::js::Object;
    using elem::js::Value;
    const auto frames = outputFrames (input, sampleRate, ratio);
    // The sequence is made longer than the whole render plus a beat, so the single note at beat 0
    // never loops or ends early.
    const auto lengthBeats = samplesToBeats (static_cast<double> (frames) + 1.0, hostTempo, sampleRate) + 1.0;
    const Value stretchInfo (Object { { "path", "input" }, { "sampleBpm", hostTempo * ratio }, { "shift", semitones } });
    // The stretch settings are applied before the sequence, and the first refusal is returned
    // together with the rejected value.
    if (const auto code = node.setProperty ("stretchInfo", stretchInfo, resources); code != elem::ReturnCode::Ok)
        return "revura::sample_seq_stretch refused stretchInfo " + stretchInfo.toString() + ": " + elem::ReturnCode::describe (code);
    const Value seqInfo (Object { { "seq", elem::js::Array { Value (Object { { "value", 1.0 }, { "time", 0.0 } }) } }, { "sequenceLengthInBeats", lengthBeats } });
    if (const auto code = node.setProperty ("seqInfo", seqInfo, resources); code != elem::ReturnCode::Ok)
        return "revura::sample_seq_stretch refused seqInfo: " + std::string (elem::ReturnCode::describe (code));

    // The node's three inputs are the beat position, tempo and playing flag. Tempo and playing
    // stay constant, and only the position is refreshed each block.
    std::vector<float> position (blockSize), tempo (blockSize, static_cast<float> (hostTempo)), playing (blockSize, 1.0f);
    const float* inputs[] = { position.data(), tempo.data(), playing.data() };
    double beats = 0.0;
    return renderBlocks (input.numChannels, frames, [&] (float** outputs, std::size_t n) {
        // The whole block carries the position at its start. `beats` then advances by the block's
        // length, so consecutive blocks are contiguous in beats.
        std::fill (position.begin(), position.end(), static_cast<float> (beats));
        elem::BlockContext<float> ctx;
        ctx.inputData = inputs;
        ctx.numInputChannels = 3;
        ctx.outputData = outputs;
        // The output is always stereo. For a mono input, renderBlocks keeps only the first
        // channel.
        ctx.numOutputChannels = 2;
        ctx.numSamples = n;
        node.process (ctx);
        beats += samplesToBeats (static_cast<double> (n), hostTempo, sampleRate);
    });
}

} // namespace revura::stretchrender
