/*
 * Hosts one VST3 component for offline processing. The constructor creates and initialises it,
 * restores saved state if any, and queries its audio processor. It then allocates one float buffer
 * per channel for every audio bus, sets the component up for 32-bit realtime processing, activates
 * it and starts processing. process runs whole blocks over these fixed buffers and tracks the
 * output peak. The initialised and active flags record how far setup got, so that tearDown, called
 * from both the destructor and a failing constructor, undoes only the steps that succeeded, in
 * reverse order.
 */
#include "Vst3Processor.h"

#include "ComponentState.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace revura::host
{
namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;
} // namespace

Vst3Processor::Vst3Processor (const Vst3Module& module, const Vst3Module::AudioClass& audioClass, double sampleRate, int blockSizeToUse, const std::string& savedState)
    : component (module.createComponent (audioClass)), blockSize (blockSizeToUse)
{
    if (component == nullptr)
        throw std::runtime_error ("cannot create a component of " + audioClass.name);

    // Any failure after the component exists runs tearDown before rethrowing, because the
    // destructor does not run for a partly built object.
    try
    {
        initialised = component->initialize (&context) == kResultOk;
        if (! initialised)
            throw std::runtime_error ("cannot initialise " + audioClass.name);
        // An empty savedState means no state is restored.
        if (! savedState.empty())
            ComponentState::write (*component, savedState);
        if (component->queryInterface (IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != kResultOk || processor == nullptr)
            throw std::runtime_error (audioClass.name + " has no audio processor");

        // Buses are activated and given buffers before setupProcessing and setActive.
        setUpBuses (kInput, inputBuses, inputs);
        setUpBuses (kOutput, outputBuses, outputs);
        ProcessSetup setup { kRealtime, kSample32, blockSize, sampleRate };
        if (processor->setupProcessing (setup) != kResultOk)
            throw std::runtime_error ("cannot set " + audioClass.name + " up for processing");
        active = component->setActive (true) == kResultOk;
        if (! active)
            throw std::runtime_error ("cannot activate " + audioClass.name);
        processor->setProcessing (true);
    }
    catch (...)
    {
        tearDown();
        throw;
    }
}

Vst3Processor::~Vst3Processor()
{
    tearDown();
}

void Vst3Processor::setUpBuses (BusDirection direction, std::vector<Bus>& buses, std::vector<AudioBusBuffers>& buffers)
{
    // Every audio bus in the direction is activated, and each channel gets a zeroed vector of
    // blockSize floats. The AudioBusBuffers point into each Bus's pointer array, so neither vector
    // may be resized after this.
    const auto count = component->getBusCount (kAudio, direction);
    buses.resize (static_cast<std::size_t> (count));
    buffers.resize (static_cast<std::size_t> (count));
    for (int32 i = 0; i < count; ++i)
    {
        BusInfo info {};
        component->getBusInfo (kAudio, direction, i, info);
        component->activateBus (kAudio, direction, i, true);

        auto& bus = buses[static_cast<std::size_t> (i)];
        bus.channels.assign (static_cast<std::size_t> (info.channelCount), std::vector<float> (static_cast<std::size_t> (blockSize)));
        for (auto& channel : bus.channels)
            bus.pointers.push_back (channel.data());
        auto& buffer = buffers[static_cast<std::size_t> (i)];
        buffer.numChannels = info.channelCount;
        buffer.channelBuffers32 = bus.pointers.data();
    }
}

Vst3Processor::Processed Vst3Processor::process (int blocks)
{
    // The same ProcessData and buffers are reused for every block. Inputs are never written, so
    // they stay the silence they were zeroed to.
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = blockSize;
    data.numInputs = static_cast<int32> (inputs.size());
    data.inputs = inputs.data();
    data.numOutputs = static_cast<int32> (outputs.size());
    data.outputs = outputs.data();

    Processed processed;
    for (int i = 0; i < blocks; ++i)
    {
        // A failing block is not counted, but processing goes on. The peak is the largest absolute
        // sample over every output channel of every block; a sample of -0.8 beats 0.5, for
        // example.
        processed.blocks += processor->process (data) == kResultOk ? 1 : 0;
        for (const auto& bus : outputBuses)
            for (const auto& channel : bus.channels)
                for (const auto sample : channel)
                    processed.peak = std::max (processed.peak, std::abs (sample));
    }
    return processed;
}

void Vst3Processor::tearDown()
{
    // Processing is stopped and the component deactivated only if activation succeeded. The
    // processor interface is released before terminate, and the component itself is released last.
    if (active)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }
    if (processor != nullptr)
        processor->release();
    if (initialised)
        component->terminate();
    component->release();
}

} // namespace revura::host
