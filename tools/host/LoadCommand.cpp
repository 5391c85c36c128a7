#include "BlockRenderer.h"
#include "Commands.h"
#include "JsonLines.h"
#include "PluginLoader.h"

#include <iostream>
#include <memory>
#include <string>
#include <stdexcept>
#include <vector>

namespace revura::host
{

// load <bundle>... [--instances K] [--hold]: K live instances of every bundle at once in this
// process, each processing a few blocks and saving and restoring its state while the others
// exist; then all are closed. --hold: once the instances exist, report whether each offers an
// editor and wait for a line on standard input first (a test changes the world meanwhile).
int runLoad (const Arguments& arguments)
{
    if (arguments.positional().empty())
        throw std::runtime_error ("load needs at least one bundle");

    const auto perBundle = static_cast<int> (arguments.number ("instances", 1));
    BlockRenderer::Settings settings;
    settings.totalSamples = 8 * settings.blockSize;

    std::vector<std::unique_ptr<PluginLoader>> loaders;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (const auto& path : arguments.positional())
    {
        loaders.push_back (std::make_unique<PluginLoader> (juce::File (path)));
        for (int i = 0; i < perBundle; ++i)
            instances.push_back (loaders.back()->createInstance (settings.sampleRate, settings.blockSize));
    }

    if (arguments.flag ("hold"))
    {
        nlohmann::json editors = nlohmann::json::array();
        for (const auto& instance : instances)
            editors.push_back (instance->hasEditor());
        emitJson ({ { "event", "holding" }, { "editors", editors } });
        std::string line;
        std::getline (std::cin, line);
    }

    for (const auto& instance : instances)
    {
        const auto result = BlockRenderer::render (*instance, settings);
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        emitJson ({ { "event", "instance" }, { "name", instance->getPluginDescription().name.toStdString() }, { "blocks", result.blocks },
                    { "stateBytes", state.getSize() } });
    }

    instances.clear();
    emitJson ({ { "event", "closed" }, { "bundles", loaders.size() }, { "instancesPerBundle", perBundle } });
    return 0;
}

} // namespace revura::host
