#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace Steinberg::Vst
{
class IComponent;
}

namespace revura::host
{

/** The raw state of a hosted VST3 plug-in's component, read and written through the plug-in's
    IComponent the way a host stores it in a project, not through JUCE's own state format.
*/
namespace ComponentState
{
std::string read (juce::AudioPluginInstance& instance);
void write (juce::AudioPluginInstance& instance, const std::string& bytes);
void write (Steinberg::Vst::IComponent& component, const std::string& bytes);

/** The plug-in's saved state holding the instruction batch in that JSON file as its stored
    graph: with no page open, the plug-in applies it when it is prepared.
*/
std::string holdingGraph (const juce::File& graphFile);

/** The plug-in's own part of a JUCE plug-in's state: JUCE appends a block of its private data
    behind it, which this removes.
*/
std::string withoutJuceTrailer (const std::string& bytes);
} // namespace ComponentState

} // namespace revura::host
