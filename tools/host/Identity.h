#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

namespace revura::host
{

/** The identity of a bundle's plug-in as a host sees it: what JUCE's scan reports, the codes in
    the VST3 class id, the MIDI buses and which main-bus layouts the plug-in accepts.
*/
nlohmann::json describeIdentity (const juce::File& bundle, const juce::PluginDescription& description, juce::AudioPluginInstance& instance);

} // namespace revura::host
