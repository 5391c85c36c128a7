/*
 * Loads a VST3 module with dlopen and drives it through its exported entry points, so that it can
 * be unloaded and checked for residency afterwards. The constructor opens the shared object, calls
 * ModuleEntry and takes the plug-in factory. The destructor undoes these steps in reverse order.
 * findAudioClass picks the first audio-effect class from the factory's class list, createComponent
 * instantiates it by class id, and runComponentOnce takes a component through its lifecycle once.
 */
#include "Vst3Module.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <dlfcn.h>

#include <stdexcept>

namespace revura::host
{
namespace
{
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetPluginFactoryFunction = Steinberg::IPluginFactory* (*) ();

// Resolves an exported symbol and casts it to the expected function pointer type; a missing export
// throws with the symbol's name.
template <typename Function>
Function lookUp (void* handle, const char* name)
{
    auto* symbol = dlsym (handle, name);
    if (symbol == nullptr)
        throw std::runtime_error (std::string ("module does not export ") + name);
    return reinterpret_cast<Function> (symbol);
}
} // namespace

juce::File Vst3Module::moduleFileOf (const juce::File& bundle)
{
    // The module sits at Contents/x86_64-linux/<bundle name>.so inside the bundle, so Foo.vst3
    // gives Foo.vst3/Contents/x86_64-linux/Foo.so.
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

bool Vst3Module::isResident (const juce::File& moduleFile)
{
    // RTLD_NOLOAD returns a handle only if the object is already loaded and never loads it. The
    // extra reference it takes is dropped again at once.
    auto* handle = dlopen (moduleFile.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose (handle);
    return true;
}

Vst3Module::Vst3Module (const juce::File& bundle)
{
    const auto moduleFile = moduleFileOf (bundle);
    handle = dlopen (moduleFile.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw std::runtime_error (std::string ("cannot open module: ") + dlerror());

    // Once the handle is open, a failure in the entry call or the factory lookup closes it before
    // rethrowing, because the destructor does not run for a constructor that throws.
    try
    {
        if (! lookUp<ModuleEntryFunction> (handle, "ModuleEntry") (handle))
            throw std::runtime_error ("ModuleEntry failed");
        factory = lookUp<GetPluginFactoryFunction> (handle, "GetPluginFactory")();
        if (factory == nullptr)
            throw std::runtime_error ("GetPluginFactory returned no factory");
    }
    catch (...)
    {
        dlclose (handle);
        throw;
    }
}

Vst3Module::~Vst3Module()
{
    // The factory goes first, ModuleExit runs while the module is still mapped, and only then is
    // the handle closed.
    factory->release();
    lookUp<ModuleExitFunction> (handle, "ModuleExit")();
    dlclose (handle);
}

std::optional<Vst3Module::AudioClass> Vst3Module::findAudioClass() const
{
    Steinberg::IPluginFactory2* factory2 = nullptr;
    // A factory without IPluginFactory2 yields no class, since the category comes from
    // PClassInfo2.
    if (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)) != Steinberg::kResultOk)
        return std::nullopt;

    std::optional<AudioClass> found;
    // The loop stops at the first class whose category is the audio-module class; classes whose
    // info cannot be read are skipped.
    for (Steinberg::int32 i = 0; i < factory2->countClasses() && ! found; ++i)
    {
        Steinberg::PClassInfo2 info {};
        if (factory2->getClassInfo2 (i, &info) != Steinberg::kResultOk || std::string (info.category) != kVstAudioEffectClass)
            continue;

        AudioClass audioClass;
        // The 16-byte class id is copied into a std::array, so AudioClass holds no SDK type.
        std::copy (std::begin (info.cid), std::end (info.cid), audioClass.classId.begin());
        audioClass.name = info.name;
        audioClass.vendor = info.vendor;
        audioClass.version = info.version;
        audioClass.subCategories = info.subCategories;
        audioClass.sdkVersion = info.sdkVersion;
        found = audioClass;
    }
    // The interface obtained by queryInterface carries a reference, released here once the search
    // is done.
    factory2->release();
    return found;
}

Steinberg::Vst::IComponent* Vst3Module::createComponent (const AudioClass& audioClass) const
{
    Steinberg::TUID classId {};
    std::copy (audioClass.classId.begin(), audioClass.classId.end(), std::begin (classId));

    Steinberg::Vst::IComponent* component = nullptr;
    if (factory->createInstance (classId, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component)) != Steinberg::kResultOk)
        return nullptr;
    return component;
}

bool Vst3Module::runComponentOnce (const AudioClass& audioClass) const
{
    auto* component = createComponent (audioClass);
    if (component == nullptr)
        return false;

    // The SDK's host context counts no references (its release does nothing): the host owns it,
    // and it outlives the component that holds it.
    Steinberg::Vst::HostApplication context;
    // Only a component that initialised is activated, deactivated and terminated. It is released
    // either way, and the result says whether initialisation succeeded.
    const auto initialised = component->initialize (&context) == Steinberg::kResultOk;
    if (initialised)
    {
        component->setActive (true);
        component->setActive (false);
        component->terminate();
    }
    component->release();
    return initialised;
}

} // namespace revura::host
