#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace revura::host
{

/** Loads a VST3 bundle through JUCE's hosting and makes instances of its plug-in.

    JUCE keeps a module open once it has loaded it (for the rest of the process), so instances
    made here come and go while the module stays; Vst3Module unloads modules for real.

    Threads: the host's message thread (the main thread).
*/
class PluginLoader
{
public:
    explicit PluginLoader (const juce::File& bundle);

    const juce::PluginDescription& description() const noexcept { return pluginDescription; }
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize) const;

private:
    mutable juce::VST3PluginFormat format;
    juce::PluginDescription pluginDescription;
};

} // namespace revura::host
