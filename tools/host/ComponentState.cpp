/*
 * Reads and writes the raw state of a hosted plugin's VST3 component through in-memory streams. It
 * also builds a state JSON that wraps a graph file, and strips a trailer that ends with a fixed
 * marker from state bytes.
 */
#include "ComponentState.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <stdexcept>

namespace revura::host
{
namespace
{
Steinberg::Vst::IComponent& componentOf (juce::AudioPluginInstance& instance)
{
    // The visitor is called only for VST3 clients; for any other format component stays null and
    // the caller throws.
    struct ComponentFinder final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    ComponentFinder finder;
    instance.getExtensions (finder);
    if (finder.component == nullptr)
        throw std::runtime_error ("the instance has no VST3 component");
    return *finder.component;
}

constexpr std::string_view juceTrailerMagic = "JUCEPrivateData";
} // namespace

std::string ComponentState::read (juce::AudioPluginInstance& instance)
{
    Steinberg::MemoryStream stream;
    if (componentOf (instance).getState (&stream) != Steinberg::kResultOk)
        throw std::runtime_error ("getState failed");
    // Copies by size, so zero bytes inside the state are kept.
    return std::string (stream.getData(), static_cast<std::size_t> (stream.getSize()));
}

void ComponentState::write (juce::AudioPluginInstance& instance, const std::string& bytes)
{
    write (componentOf (instance), bytes);
}

void ComponentState::write (Steinberg::Vst::IComponent& component, const std::string& bytes)
{
    // The stream is built over a mutable buffer, so a copy is made instead of writing through the
    // caller's const string.
    std::string copy = bytes;
    Steinberg::MemoryStream stream (copy.data(), static_cast<Steinberg::TSize> (copy.size()));
    if (component.setState (&stream) != Steinberg::kResultOk)
        throw std::runtime_error ("setState failed");
}

std::string ComponentState::holdingGraph (const juce::File& graphFile)
{
    if (! graphFile.existsAsFile())
        throw std::runtime_error ("cannot read the graph file " + graphFile.getFullPathName().toStdString());

    // appState is an empty object, and graphState holds the file's text as one JSON string.
    const nlohmann::json state = { { "appState", nlohmann::json::object() }, { "graphState", graphFile.loadFileAsString().toStdString() } };
    return state.dump();
}

std::string ComponentState::withoutJuceTrailer (const std::string& bytes)
{
    const auto magic = juceTrailerMagic.size();
    // The trailer ends with the marker, preceded by a 64-bit private-data size. Input shorter than
    // the marker plus two 64-bit fields, or not ending in the marker, comes back unchanged.
    if (bytes.size() < magic + 2 * sizeof (std::uint64_t) || bytes.compare (bytes.size() - magic, magic, juceTrailerMagic) != 0)
        return bytes;

    std::uint64_t privateSize = 0;
    // memcpy reads the size without an unaligned access, in the host's byte order.
    std::memcpy (&privateSize, bytes.data() + bytes.size() - magic - sizeof (std::uint64_t), sizeof (privateSize));
    const auto trailer = magic + 2 * sizeof (std::uint64_t) + privateSize;
    // Checking privateSize on its own first keeps very large values out before the total is
    // compared. Example: 40 bytes of state with a 10-byte private block make 81 bytes, the trailer
    // is 15 + 16 + 10 = 41, and the first 40 bytes are returned.
    if (privateSize > bytes.size() || trailer > bytes.size())
        return bytes;
    return bytes.substr (0, bytes.size() - trailer);
}

} // namespace revura::host
