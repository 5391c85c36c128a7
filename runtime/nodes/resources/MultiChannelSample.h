#pragma once

#include "SamplePlayback.h"

#include <array>

namespace elem::nodes
{

/**
    "mc.sample": plays every channel of the shared buffer `path`, channel c to output c, at
    `playbackRate` (default 1) with linear interpolation. Each rising edge of input 0 starts a
    voice at `startOffset` frames; the two voices take turns, and the voice that was playing
    fades out while the new one fades in (4 ms, linear). Playback stops at `stopOffset` frames
    before the end, except in `mode` "loop", which wraps back to startOffset; in "gate" and
    "loop" modes a falling input 0 fades the voices out. A voice always starts from silence,
    also when it last stopped at the end of the buffer in the middle of a fade. reset() fades
    every voice out.

    Outputs beyond the buffer's channels stay silent; channels beyond the outputs are not read.

    Threads: properties on the message thread (see SamplePlayback; the rate is an atomic);
    process on the audio thread owns the voices.
*/
class MultiChannelSample : public GraphNode<float>
{
public:
    MultiChannelSample(NodeId nodeId, double sr, int bs)
        : GraphNode<float>(nodeId, sr, bs), fadeStep(1.0 / (fadeSeconds * sr))
    {
    }

    int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& resources) override
    {
        // A negative rate would read before the start of the buffer.
        auto const code = key == "playbackRate" ? storeNonNegativeNumber(value, playbackRate) : playback.set(key, value, resources);
        if (code != ReturnCode::Ok)
            return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void reset() override { releaseAll.store(true, std::memory_order_release); }

    void process(BlockContext<float> const& ctx) override
    {
        auto const* buffer = playback.currentBuffer();
        if (buffer != playing)
        {
            for (auto& voice : voices)
                voice = Voice {};
            playing = buffer;
        }
        if (releaseAll.exchange(false, std::memory_order_acquire))
            for (auto& voice : voices)
                voice.target = 0.0;
        if (buffer == nullptr || ctx.numInputChannels == 0 || buffer->numChannels() == 0 || buffer->numFrames() == 0)
            return;

        auto const length = buffer->numFrames();
        auto const [loopStart, end] = playback.rangeFor(length);
        auto const currentMode = playback.currentMode();
        auto const rate = playbackRate.load(std::memory_order_relaxed);
        auto const channels = std::min(buffer->numChannels(), ctx.numOutputChannels);
        float const* gate = ctx.inputData[0];

        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            bool const high = isHigh(gate[i]);
            if (high && ! gateWasHigh)
            {
                voices[current].target = 0.0;
                current = 1 - current;
                voices[current] = Voice {true, loopStart, 0.0, 1.0};
            }
            else if (! high && gateWasHigh && currentMode != SamplePlayback::Mode::Trigger)
            {
                for (auto& voice : voices)
                    voice.target = 0.0;
            }
            gateWasHigh = high;

            for (auto& voice : voices)
            {
                if (! voice.playing)
                    continue;
                if (voice.position >= end)
                {
                    if (currentMode != SamplePlayback::Mode::Loop || end <= loopStart)
                    {
                        voice = Voice {};
                        continue;
                    }
                    voice.position = loopStart + std::fmod(voice.position - end, end - loopStart);
                }
                auto const index = static_cast<std::size_t>(voice.position);
                auto const next = std::min(index + 1, length - 1);
                auto const fraction = static_cast<float>(voice.position - static_cast<double>(index));
                auto const gain = static_cast<float>(voice.gain);
                for (std::size_t c = 0; c < channels; ++c)
                {
                    float const* samples = buffer->channel(c);
                    ctx.outputData[c][i] += (samples[index] + fraction * (samples[next] - samples[index])) * gain;
                }
                voice.gain = voice.target > voice.gain ? std::min(voice.gain + fadeStep, voice.target)
                                                       : std::max(voice.gain - fadeStep, voice.target);
                voice.position += rate;
                if (voice.target == 0.0 && voice.gain <= 0.0)
                    voice = Voice {};
            }
        }
    }

private:
    struct Voice
    {
        bool playing = false;
        double position = 0.0;
        double gain = 0.0;
        double target = 0.0;
    };

    static constexpr double fadeSeconds = 0.004;

    double const fadeStep; // gain change per frame
    SamplePlayback playback;
    std::atomic<double> playbackRate {1.0};
    std::atomic<bool> releaseAll {false};

    // Audio thread.
    AudioBufferResource const* playing = nullptr;
    std::array<Voice, 2> voices {};
    std::size_t current = 1;
    bool gateWasHigh = false;
};

} // namespace elem::nodes
