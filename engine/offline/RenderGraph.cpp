/*
 * Renders an instruction graph offline. renderGraphToFile builds a private runtime at 44,100 Hz
 * with 256-frame blocks, registers the node types and decodes every resource into it through
 * addResource. It then checks, parses and applies the JSON instructions, runs renderBlock block by
 * block into two scratch channels and writes each block to a WAV file. Non-finite samples are
 * silenced before they are written and logged once per render. Every failure returns a
 * juce::Result at once, the stop token is checked before each block, and the WAV goes to a
 * temporary file that replaces the output only after its header is finished.
 */
#include "RenderGraph.h"

#include "engine/BudgetedAudioResource.h"
#include "engine/NonFiniteOutput.h"
#include "engine/nodes/NodeFamilies.h"
#include "engine/offline/AudioDecoding.h"
#include "engine/offline/WavFile.h"
#include "plugin/logging/Logging.h"

#include "elem/BlockEventList.h"
#include "elem/JSON.h"
#include "elem/ReturnCode.h"
#include "elem/SharedResource.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>

namespace revura
{
namespace
{
constexpr double renderSampleRate = 44100.0;
constexpr int renderBlockSize = 256;

juce::File fileAt (std::string_view path)
{
    const auto text = juce::String::fromUTF8 (path.data(), static_cast<int> (path.size()));
    // A relative path gives the default juce::File, which the caller reports as a failure to
    // create the writer.
    return juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
}

/** Loads, decodes and converts one resource file; a failure text when it cannot. Only a regular
    file is read, in chunks that end at a stop request. */
std::optional<std::string> addResource (Runtime<float>& runtime, const std::string& name, const std::string& path, const RenderGraphParams& params)
{
    // Relative paths are refused before any open, with the same text as a file that cannot be
    // opened.
    if (! std::filesystem::path (path).is_absolute())
        return "Failed to load audio resource file: " + path;
    std::error_code openError;
    files::RegularFile file (path, openError);
    if (openError)
        return "Failed to load audio resource file: " + path;

    // Decoding to the render rate means every resource reaches the runtime at 44,100 Hz; the
    // decoder uses the same stop token and budget as the render.
    auto decoded = decodeAudioResource (std::move (file), { DecodedChannels::upToTwo, renderSampleRate, params.stop, params.budget });
    if (const auto* error = std::get_if<std::string> (&decoded))
        return "Failed to decode audio resource: " + path + " - " + *error;

    auto& samples = std::get<DecodedSamples> (decoded);
    // The samples and their budget share are handed over together.
    runtime.addSharedResource (name, makeBudgetedResource (std::move (samples.audio), std::move (samples.share)));
    return std::nullopt;
}

std::uint64_t framesFor (double durationMs)
{
    // Example: 1500 ms gives 1500 / 1000 * 44100 = 66150 frames; the conversion below drops any
    // fraction of a frame.
    const auto frames = durationMs / 1000.0 * renderSampleRate;
    // NaN, infinite, zero and negative durations render nothing.
    if (! std::isfinite (frames) || frames <= 0.0)
        return 0;
    // Values at or beyond the uint64 range saturate instead of overflowing the conversion.
    return frames >= static_cast<double> (std::numeric_limits<std::uint64_t>::max()) ? std::numeric_limits<std::uint64_t>::max()
                                                                                      : static_cast<std::uint64_t> (frames);
}
} // namespace

void renderBlock (Runtime<float>& runtime, const float** inputs, std::size_t numInputs, float** outputs, std::size_t numOutputs,
                  std::size_t frames, void* userData)
{
    // New event lists each call: no events come in, and any the runtime emits are discarded when
    // the block returns.
    elem::BlockEventList inputEvents;
    elem::BlockEventList outputEvents;
    elem::BlockContext<float> context;
    context.inputData = inputs;
    context.numInputChannels = numInputs;
    context.outputData = outputs;
    context.numOutputChannels = numOutputs;
    context.numSamples = frames;
    context.userData = userData;
    context.active = true;
    context.inputEvents = &inputEvents;
    context.outputEvents = &outputEvents;
    runtime.process (context);
}

juce::Result renderGraphToFile (const RenderResources& resources, const RenderGraphParams& params)
{
    // A NaN duration passes this test, and framesFor later turns it into zero frames.
    if (params.durationMs > maximumRenderDurationMs)
        return juce::Result::fail ("Render duration longer than the limit of " + juce::String (static_cast<std::int64_t> (maximumRenderDurationMs)) + " ms (one hour)");

    Runtime<float> runtime (renderSampleRate, renderBlockSize);
    registerCustomNodes (runtime);
    const auto add = registrarFor (runtime);
    BasicElementaryAudioNodes::forEach (add, {}); // no files for captured takes
    PluginElementaryNodes::forEach (add);

    for (const auto& [name, path] : resources)
        if (auto failure = addResource (runtime, name, path, params))
            return juce::Result::fail (*failure);

    // Measured before parsing: a parsed batch takes many times its text's memory.
    if (runtime.checkBatchTextSize (params.graphInstructions.size()) != elem::ReturnCode::Ok)
        return juce::Result::fail ("Failed to apply graph instructions");

    elem::js::Value instructions;
    try
    {
        // parseJSON throws on malformed text; that case and a top level that is not an array give
        // the same failure text.
        instructions = elem::js::parseJSON (std::string (params.graphInstructions));
    }
    catch (const std::exception&)
    {
        return juce::Result::fail ("Failed to parse graph instructions");
    }
    if (! instructions.isArray())
        return juce::Result::fail ("Failed to parse graph instructions");
    if (runtime.applyInstructions (instructions.getArray()) != elem::ReturnCode::Ok)
        return juce::Result::fail ("Failed to apply graph instructions");

    const auto total = framesFor (params.durationMs);

    // A file that cannot be made is reported, not passed off as a finished render.
    const auto output = fileAt (params.outputPath);
    // The parent directory is created if it is missing; the default File here means the path was
    // not absolute.
    if (output == juce::File() || ! output.getParentDirectory().createDirectory().wasOk())
        return juce::Result::fail ("Failed to create WAV writer");
    // The hidden temporary file sits beside the output, and JUCE's TemporaryFile deletes it on
    // every early return.
    const juce::TemporaryFile partial (output, juce::TemporaryFile::useHiddenFile);
    auto wav = createWavWriter (partial.getFile(), renderSampleRate, 2, 24);
    if (! wav)
        return juce::Result::fail ("Failed to create WAV writer");

    std::array<std::array<float, renderBlockSize>, 2> scratch {};
    std::array<float*, 2> channels { scratch[0].data(), scratch[1].data() };
    bool reportedNonFinite = false;
    for (std::uint64_t position = 0; position < total;)
    {
        if (params.stop.stop_requested())
            return juce::Result::fail ("Render stopped");

        // The last block may be shorter: 1000 frames run as three blocks of 256 and one of 232.
        const auto frames = static_cast<std::size_t> (std::min<std::uint64_t> (total - position, renderBlockSize));
        renderBlock (runtime, nullptr, 0, channels.data(), channels.size(), frames, nullptr);
        bool nonFinite = false;
        for (auto* channel : channels)
            nonFinite = silenceNonFinite (channel, frames) || nonFinite;
        if (nonFinite && ! reportedNonFinite)
        {
            logWarn ("The rendered audio graph produced NaN or infinite samples; the file holds silence in their place");
            reportedNonFinite = true;
        }
        if (! wav.writer->writeFromFloatArrays (channels.data(), 2, static_cast<int> (frames)))
            return juce::Result::fail ("Failed to write audio frames");
        position += frames;
    }

    // The header is written last: a file that could not take it is as broken as one that
    // could not take its frames.
    if (! wav.finish())
        return juce::Result::fail ("Failed to write audio frames");
    // Only now does the finished file replace whatever was at the output path.
    if (! partial.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Failed to write audio frames");
    return juce::Result::ok();
}

} // namespace revura
