/*
 * Implements the process command. It loads one plug-in bundle, can force a mono or stereo main
 * bus, and can restore an instruction graph as the component state. It then renders audio in
 * fixed-size blocks and prints one JSON report line. Settings go from the parsed arguments into
 * BlockRenderer::Settings, the loader makes the instance, and the render result feeds both the
 * report and the optional WAV file. The layout and the graph are both applied to the instance
 * before BlockRenderer::render runs it.
 */
#include "BlockRenderer.h"
#include "Commands.h"
#include "ComponentState.h"
#include "JsonLines.h"
#include "PluginLoader.h"

#include <stdexcept>

namespace revura::host
{
namespace
{
// Maps the --layout value to a channel set. Only the exact spellings "mono" and "stereo" match;
// anything else throws instead of falling back to a default.
juce::AudioChannelSet channelSetNamed (const std::string& name)
{
    if (name == "mono")
        return juce::AudioChannelSet::mono();
    if (name == "stereo")
        return juce::AudioChannelSet::stereo();
    throw std::runtime_error ("--layout is mono or stereo, not \"" + name + "\"");
}
} // namespace

// process <bundle> [--seconds S] [--rate R] [--block B] [--layout mono|stereo] [--no-midi] [--graph FILE] [--wav FILE]
// --graph: a JSON file holding an instruction batch, which the plug-in plays.
int runProcess (const Arguments& arguments)
{
    // Exactly one positional argument is accepted; extra words are an error rather than being
    // ignored.
    if (arguments.positional().size() != 1)
        throw std::runtime_error ("process needs one bundle");

    const juce::File bundle (arguments.positional().front());
    BlockRenderer::Settings settings;
    // The defaults are 44100 Hz, 512-sample blocks and one second.
    settings.sampleRate = arguments.number ("rate", 44100.0);
    settings.blockSize = static_cast<int> (arguments.number ("block", 512));
    // The length is seconds times rate, truncated to whole samples: --seconds 0.5 at 48000 gives
    // 24000.
    settings.totalSamples = static_cast<int> (arguments.number ("seconds", 1.0) * settings.sampleRate);
    settings.withMidi = ! arguments.flag ("no-midi");
    // Zero seconds passes this check; the peak below is guarded for an output that has no samples.
    if (settings.blockSize <= 0 || settings.totalSamples < 0)
        throw std::runtime_error ("--block must be positive and --seconds not negative");

    const PluginLoader loader (bundle);
    // The instance is prepared at the same rate and block size that the renderer uses.
    auto instance = loader.createInstance (settings.sampleRate, settings.blockSize);

    // Input and output bus 0 both get the requested set. A plug-in that rejects the pair makes the
    // command fail instead of rendering in its default layout.
    if (const auto layoutName = arguments.option ("layout"))
    {
        const auto set = channelSetNamed (*layoutName);
        auto layout = instance->getBusesLayout();
        layout.getChannelSet (true, 0) = set;
        layout.getChannelSet (false, 0) = set;
        if (! instance->setBusesLayout (layout))
            throw std::runtime_error ("the plug-in refused the " + *layoutName + " layout");
    }

    // A relative --graph path is resolved against the current working directory. The graph is
    // written as component state before rendering, so it is in place for the first block.
    if (const auto graph = arguments.option ("graph"))
        ComponentState::write (*instance, ComponentState::holdingGraph (juce::File::getCurrentWorkingDirectory().getChildFile (*graph)));

    const auto result = BlockRenderer::render (*instance, settings);

    // The peak is the largest absolute sample over all channels, and 0 when nothing was rendered,
    // so getMagnitude is never asked for an empty range.
    nlohmann::json report = {
        { "event", "processed" },
        { "name", loader.description().name.toStdString() },
        { "blocks", result.blocks },
        { "samples", result.output.getNumSamples() },
        { "channels", result.output.getNumChannels() },
        { "midiEventsSent", result.midiEventsSent },
        { "peak", result.output.getNumSamples() > 0 ? result.output.getMagnitude (0, result.output.getNumSamples()) : 0.0f }
    };

    // The WAV is written at the render's sample rate, and its absolute path is added to the
    // report.
    if (const auto wav = arguments.option ("wav"))
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*wav);
        BlockRenderer::writeWav (file, result.output, settings.sampleRate);
        report["wav"] = file.getFullPathName().toStdString();
    }

    emitJson (report);
    return 0;
}

} // namespace revura::host
