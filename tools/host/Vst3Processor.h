#pragma once

#include "Vst3Module.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <string>
#include <vector>

namespace revura::host
{

/** One component of a module opened by Vst3Module, processing audio as in a host's audio
    callback, but on the caller's thread: initialised with every audio bus active, set up for
    32-bit realtime processing at the given rate and block size, active and processing until it
    is destroyed (which stops, deactivates, terminates and releases it). Inputs get silence.
    A saved state, when given, is set once the component is initialised, before it is set up,
    as a host restoring a project does.

    The module must outlive it. Threads: the host's main thread.
*/
class Vst3Processor
{
public:
    /** Throws std::runtime_error when the component cannot be made or set up. */
    Vst3Processor (const Vst3Module& module, const Vst3Module::AudioClass& audioClass, double sampleRate, int blockSize, const std::string& savedState = {});
    ~Vst3Processor();

    Vst3Processor (const Vst3Processor&) = delete;
    Vst3Processor& operator= (const Vst3Processor&) = delete;

    struct Processed
    {
        int blocks = 0;  // processed without failing
        float peak = 0;  // of every output channel
    };

    /** Processes that many blocks. */
    Processed process (int blocks);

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
