#include "Commands.h"
#include "ComponentState.h"
#include "HostXConnection.h"
#include "JsonLines.h"
#include "Vst3Module.h"
#include "Vst3Processor.h"

#include <array>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

namespace revura::host
{
namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int blocksAtATime = 8;

/** One bundle's module, really unloaded when this goes, with one processing component (given
    the saved state, unless it is empty). */
struct LoadedPlugin
{
    LoadedPlugin (const juce::File& bundleToLoad, const std::string& savedState)
        : bundle (bundleToLoad), module (bundle), audioClass (findAudioClassOf (module)), processor (module, audioClass, sampleRate, blockSize, savedState)
    {
    }

    static Vst3Module::AudioClass findAudioClassOf (const Vst3Module& module)
    {
        const auto found = module.findAudioClass();
        if (! found)
            throw std::runtime_error ("the module has no audio class");
        return *found;
    }

    juce::File bundle;
    Vst3Module module;
    Vst3Module::AudioClass audioClass;
    Vst3Processor processor;
};

void emitProcessed (LoadedPlugin& plugin)
{
    const auto processed = plugin.processor.process (blocksAtATime);
    emitJson ({ { "event", "processed" }, { "name", plugin.audioClass.name }, { "blocks", processed.blocks }, { "peak", processed.peak } });
}

void unload (std::optional<LoadedPlugin>& plugin)
{
    const auto name = plugin->audioClass.name;
    const auto moduleFile = Vst3Module::moduleFileOf (plugin->bundle);
    plugin.reset();
    emitJson ({ { "event", "unloaded" }, { "name", name }, { "resident", Vst3Module::isResident (moduleFile) } });
}
} // namespace

// pair <first> <second> [--unload-first first|second] [--graph FILE] [--hold]: two plug-in
// modules in this process at once, each processing audio, the one named by --unload-first
// (default: first) unloaded while the other goes on processing. With DISPLAY set the host has an X connection
// and X I/O error handling of its own (HostXConnection), opened before the modules are loaded,
// and uses it once more before the second module is unloaded. --graph: a JSON file holding an
// instruction batch, which both plug-ins play (given in their saved state, as process does).
// --hold: after the first unload, wait for a line on standard input (a test stops the X server
// meanwhile).
int runPair (const Arguments& arguments)
{
    if (arguments.positional().size() != 2)
        throw std::runtime_error ("pair needs two bundles");
    const auto unloadFirst = arguments.option ("unload-first").value_or ("first");
    if (unloadFirst != "first" && unloadFirst != "second")
        throw std::runtime_error ("--unload-first is first or second, not \"" + unloadFirst + "\"");

    const auto* displayName = std::getenv ("DISPLAY");
    std::optional<HostXConnection> ownConnection;
    if (displayName != nullptr && *displayName != '\0')
        ownConnection.emplace();

    const auto graph = arguments.option ("graph");
    const auto savedState = graph ? ComponentState::holdingGraph (juce::File::getCurrentWorkingDirectory().getChildFile (*graph)) : std::string();

    std::array<std::optional<LoadedPlugin>, 2> plugins;
    for (std::size_t i = 0; i < plugins.size(); ++i)
    {
        plugins[i].emplace (juce::File (arguments.positional()[i]), savedState);
        emitProcessed (*plugins[i]);
    }

    auto& leaving = unloadFirst == "first" ? plugins[0] : plugins[1];
    auto& staying = unloadFirst == "first" ? plugins[1] : plugins[0];
    unload (leaving);
    emitProcessed (*staying);

    if (arguments.flag ("hold"))
    {
        emitJson ({ { "event", "holding" } });
        std::string line;
        std::getline (std::cin, line);
    }

    emitProcessed (*staying);
    if (ownConnection)
        ownConnection->roundTrip();
    unload (staying);
    emitJson ({ { "event", "closed" } });
    return 0;
}

} // namespace revura::host
