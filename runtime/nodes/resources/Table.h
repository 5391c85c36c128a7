#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "table": reads the shared buffer `path` (channel 0) at position input 0 in 0..1 (clamped),
    interpolating linearly between frames, the last towards the first; silence without a buffer,
    NaN for a NaN position. */
class Table : public GraphNode<float>
{
public:
    Table(NodeId nodeId, double sr, int bs) : Table(nodeId, sr, bs, 1) {}

    int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& resources) override
    {
        if (key == "path")
        {
            if (auto const code = publishAudioBuffer(value, resources, table); code != ReturnCode::Ok)
                return code;
        }
        return GraphNode<float>::setProperty(key, value);
    }

    std::size_t outputCount(std::size_t) const override
    {
        auto const* buffer = table.latest();
        return std::min(maxChannels, buffer != nullptr ? buffer->numChannels() : 1);
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto const* buffer = table.current();
        if (buffer == nullptr || ctx.numInputChannels == 0 || buffer->numFrames() == 0 || buffer->numChannels() == 0)
            return;
        float const* t = ctx.inputData[0];
        auto const last = buffer->numFrames() - 1;
        auto const channels = std::min({maxChannels, buffer->numChannels(), ctx.numOutputChannels});
        for (std::size_t c = 0; c < channels; ++c)
        {
            float const* samples = buffer->channel(c);
            float* out = ctx.outputData[c];
            for (std::size_t i = 0; i < ctx.numSamples; ++i)
            {
                float const position = std::clamp(t[i], 0.0f, 1.0f) * static_cast<float>(last);
                if (std::isnan(position))
                {
                    out[i] = position; // no frame to read: NaN goes on, as the formula gives
                    continue;
                }
                // The last frame interpolates towards the first (by a fraction of 0 but for a
                // position that rounds past it in a long buffer).
                auto const whole = static_cast<std::size_t>(position);
                auto const left = whole <= last ? whole : whole - last - 1;
                auto const right = left < last ? left + 1 : 0;
                float const fraction = position - static_cast<float>(whole);
                out[i] = samples[left] + fraction * (samples[right] - samples[left]);
            }
        }
    }

protected:
    /** Reads up to maxChannelsToRead channels of the buffer, channel c to output c. */
    Table(NodeId nodeId, double sr, int bs, std::size_t maxChannelsToRead)
        : GraphNode<float>(nodeId, sr, bs), maxChannels(maxChannelsToRead)
    {
    }

private:
    std::size_t const maxChannels;
    AudioThreadHandoff<AudioBufferResource> table;
};

} // namespace elem::nodes
