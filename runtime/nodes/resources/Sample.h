#pragma once

#include "SamplePlayback.h"

#include <array>

namespace elem::nodes
{

/**
    "sample": plays channel 0 of the shared buffer `path`. Each rising edge of input 0 starts a
    voice at `startOffset` frames that reads at input 1's rate (1 without that input), with
    linear interpolation. Playback stops hard at `stopOffset` frames before the end, except in
    `mode` "loop", which wraps back to startOffset. A voice fades in with a 10 ms one-pole
    gain; it fades out when a newer voice starts and, in "gate" and "loop" modes, when input 0
    falls. reset() fades every voice out.

    Threads: properties on the message thread (see SamplePlayback); process on the audio thread
    owns the voices.
*/
class Sample : public GraphNode<float>
{
public:
    Sample(NodeId nodeId, double sr, int bs)
        : GraphNode<float>(nodeId, sr, bs), smoothing(static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * sr))))
    {
    }

    int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& resources) override
    {
        if (auto const code = playback.set(key, value, resources); code != ReturnCode::Ok)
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
                voice.playing = false;
            playing = buffer;
        }
        if (releaseAll.exchange(false, std::memory_order_acquire))
            for (auto& voice : voices)
                voice.target = 0.0f;
        if (buffer == nullptr || ctx.numInputChannels == 0 || buffer->numChannels() == 0 || buffer->numFrames() == 0)
            return;

        auto const length = buffer->numFrames();
        auto const [start, end] = playback.rangeFor(length);
        auto const currentMode = playback.currentMode();
        float const* samples = buffer->channel(0);
        float const* gate = ctx.inputData[0];
        float const* rate = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        float* out = ctx.outputData[0];

        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            bool const high = isHigh(gate[i]);
            if (high && ! gateWasHigh)
                startVoice(start);
            else if (! high && gateWasHigh && currentMode != SamplePlayback::Mode::Trigger)
                for (auto& voice : voices)
                    voice.target = 0.0f;
            gateWasHigh = high;

            float const step = rate != nullptr ? rate[i] : 1.0f;
            float y = 0.0f;
            for (auto& voice : voices)
            {
                if (! voice.playing)
                    continue;
                if (voice.position >= end)
                {
                    if (currentMode != SamplePlayback::Mode::Loop || end <= start)
                    {
                        voice.playing = false;
                        continue;
                    }
                    voice.position = start + std::fmod(voice.position - end, end - start);
                }
                auto const index = static_cast<std::size_t>(voice.position);
                auto const fraction = static_cast<float>(voice.position - static_cast<double>(index));
                float const a = samples[index];
                float const b = samples[(index + 1) % length];
                y += (a + fraction * (b - a)) * voice.gain;
                voice.gain += smoothing * (voice.target - voice.gain);
                voice.position += static_cast<double>(step);
                if (voice.target == 0.0f && voice.gain < silentGain)
                    voice.playing = false;
            }
            out[i] = y;
        }
    }

private:
    struct Voice
    {
        bool playing = false;
        double position = 0.0;
        float gain = 0.0f;
        float target = 0.0f;
    };

    static constexpr std::size_t maxVoices = 8;
    static constexpr float silentGain = 1e-7f;

    /** Fades the playing voices out and starts a new one in a free slot (or the quietest). */
    void startVoice(double start) noexcept
    {
        Voice* slot = nullptr;
        for (auto& voice : voices)
        {
            voice.target = 0.0f;
            if (slot == nullptr && ! voice.playing)
                slot = &voice;
        }
        if (slot == nullptr)
        {
            slot = &voices[0];
            for (auto& voice : voices)
                if (voice.gain < slot->gain)
                    slot = &voice;
        }
        *slot = Voice {true, start, 0.0f, 1.0f};
    }

    float const smoothing; // 1 - pole of the 10 ms gain smoother, kept in this form for its rounding
    SamplePlayback playback;
    std::atomic<bool> releaseAll {false};

    // Audio thread.
    AudioBufferResource const* playing = nullptr;
    std::array<Voice, maxVoices> voices {};
    bool gateWasHigh = false;
};

} // namespace elem::nodes
