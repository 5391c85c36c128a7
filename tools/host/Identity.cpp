/*
 * Builds one JSON identity object for a bundle's plug-in from JUCE's scan description and a live
 * instance. It then adds the VST3 audio class's id, codes, subcategories, vendor and version, read
 * from a separately loaded Vst3Module. Those class fields are present only when the module reports
 * an audio class.
 */
#include "Identity.h"

#include "Vst3Module.h"

#include <iomanip>
#include <sstream>

namespace revura::host
{
namespace
{
// Each byte becomes two uppercase hex digits, zero-padded, so the 16-byte id yields 32 characters;
// a byte 0x0A gives "0A".
std::string hex (const std::array<std::uint8_t, 16>& bytes)
{
    std::ostringstream text;
    for (const auto byte : bytes)
        text << std::hex << std::uppercase << std::setw (2) << std::setfill ('0') << static_cast<int> (byte);
    return text.str();
}

// JUCE builds the component's class id from two fixed words, the manufacturer code and the
// plug-in code, each stored big-endian.
std::string fourCharacterCode (const std::array<std::uint8_t, 16>& classId, std::size_t offset)
{
    return std::string (reinterpret_cast<const char*> (classId.data() + offset), 4);
}

// Works on a copy of the current layout with only main bus 0 of each direction replaced. It
// answers false for a plug-in lacking a main input or output bus, such as one with no audio input.
bool acceptsLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    auto layout = instance.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    layout.getChannelSet (true, 0) = in;
    layout.getChannelSet (false, 0) = out;
    return instance.checkBusesLayoutSupported (layout);
}
} // namespace

nlohmann::json describeIdentity (const juce::File& bundle, const juce::PluginDescription& description, juce::AudioPluginInstance& instance)
{
    nlohmann::json identity = {
        { "event", "identity" },
        { "bundle", bundle.getFullPathName().toStdString() },
        { "name", description.name.toStdString() },
        { "vendor", description.manufacturerName.toStdString() },
        { "version", description.version.toStdString() },
        { "category", description.category.toStdString() },
        { "isInstrument", description.isInstrument },
        { "midiInput", instance.acceptsMidi() },
        { "midiOutput", instance.producesMidi() },
        { "inputChannels", instance.getTotalNumInputChannels() },
        { "outputChannels", instance.getTotalNumOutputChannels() },
        { "layouts", {
            { "stereo", acceptsLayout (instance, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()) },
            { "mono", acceptsLayout (instance, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()) },
            { "monoToStereo", acceptsLayout (instance, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()) } } },
        { "editorOpen", instance.getActiveEditor() != nullptr }
    };

    const Vst3Module module (bundle);
    if (const auto audioClass = module.findAudioClass())
    {
        identity["classId"] = hex (audioClass->classId);
        // Offsets 8 and 12 are the third and fourth four-byte words of the id, so each code is
        // four raw bytes, not checked for printable characters.
        identity["manufacturerCode"] = fourCharacterCode (audioClass->classId, 8);
        identity["pluginCode"] = fourCharacterCode (audioClass->classId, 12);
        identity["subCategories"] = audioClass->subCategories;
        identity["classVendor"] = audioClass->vendor;
        identity["classVersion"] = audioClass->version;
    }
    return identity;
}

} // namespace revura::host
