#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Steinberg
{
class IPluginFactory;
namespace Vst
{
class IComponent;
}
} // namespace Steinberg

namespace revura::host
{

/** A VST3 module opened directly through its three exported entry points, without JUCE's
    module cache, so that it can really be unloaded again.

    The constructor opens the bundle's module and calls ModuleEntry; the destructor releases the
    factory, calls ModuleExit and closes the module. isResident tells whether the dynamic loader
    still holds a module file after that.

    Threads: the host's main thread.
*/
class Vst3Module
{
public:
    /** The first audio-module class of the factory. */
    struct AudioClass
    {
        std::array<std::uint8_t, 16> classId {};
        std::string name;
        std::string vendor;
        std::string version;
        std::string subCategories;
        std::string sdkVersion;
    };

    explicit Vst3Module (const juce::File& bundle);
    ~Vst3Module();

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    static juce::File moduleFileOf (const juce::File& bundle);
    static bool isResident (const juce::File& moduleFile);

    std::optional<AudioClass> findAudioClass() const;

    /** A new component of the class, not initialised (the caller releases it); null on failure. */
    Steinberg::Vst::IComponent* createComponent (const AudioClass& audioClass) const;

    /** Creates, initialises, activates, deactivates and terminates one component. */
    bool runComponentOnce (const AudioClass& audioClass) const;

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};

} // namespace revura::host
