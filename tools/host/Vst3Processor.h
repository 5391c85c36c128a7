#pragma once

#include "Vst3Module.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <vector>

namespace revura::host
{

/** One component of a module opened by Vst3Module, processing audio as in a host's audio
    callback, but on the caller's thread: initialised with every audio bus active, set up for
    32-bit realtime processing at the given rate and block size, active and processing until it
    is destroyed (which stops, deactivates, terminates and releases it). Inputs get silence.

    The module must outlive it. Threads: the host's main thread.
*/
class Vst3Processor
{
public:
    /** Throws std::runtime_error when the component cannot be made or set up. */
    Vst3Processor (const Vst3Module& module, const Vst3Module::AudioClass& audioClass, double sampleRate, int blockSize);
    ~Vst3Processor();

    Vst3Processor (const Vst3Processor&) = delete;
    Vst3Processor& operator= (const Vst3Processor&) = delete;

    /** Processes that many blocks; how many the component processed without failing. */
    int process (int blocks);

private:
    struct Bus
    {
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };

    void setUpBuses (Steinberg::Vst::BusDirection direction, std::vector<Bus>& buses, std::vector<Steinberg::Vst::AudioBusBuffers>& buffers);
    void tearDown();

    // The SDK's host context counts no references (its release does nothing): the host owns it,
    // and it outlives the component that holds it.
    Steinberg::Vst::HostApplication context;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    bool initialised = false;
    bool active = false;
    int blockSize;
    std::vector<Bus> inputBuses, outputBuses;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputs, outputs;
};

} // namespace revura::host
