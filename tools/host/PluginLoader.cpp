/*
 * Checks that the path is a directory, asks JUCE's VST3 format for the plug-in types in it and
 * keeps the first description. createInstance makes instances from that description at the given
 * rate and block size, throwing with JUCE's error text when one cannot be made.
 */
#include "PluginLoader.h"

#include <stdexcept>

namespace revura::host
{

PluginLoader::PluginLoader (const juce::File& bundle)
{
    if (! bundle.isDirectory())
        throw std::runtime_error ("no bundle at " + bundle.getFullPathName().toStdString());

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        throw std::runtime_error ("no VST3 plug-in in " + bundle.getFullPathName().toStdString());
    pluginDescription = *types.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::createInstance (double sampleRate, int blockSize) const
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (pluginDescription, sampleRate, blockSize, error);
    if (instance == nullptr)
        throw std::runtime_error ("cannot create " + pluginDescription.name.toStdString() + ": " + error.toStdString());
    return instance;
}

} // namespace revura::host
