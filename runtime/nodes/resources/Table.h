#pragma once

#include "NodeSupport.h"

namespace elem::nodes
{

/** "table": reads the shared buffer `path` (channel 0) at position input 0 in 0..1 (clamped),
    interpolating linearly between frames; silence without a buffer. */
class Table : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& resources) override
    {
        if (key == "path")
        {
            if (auto const code = publishAudioBuffer(value, resources, table); code != ReturnCode::Ok)
                return code;
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto const* buffer = table.current();
        if (buffer == nullptr || ctx.numInputChannels == 0 || buffer->numFrames() == 0 || buffer->numChannels() == 0)
            return;
        float const* t = ctx.inputData[0];
        float const* samples = buffer->channel(0);
        auto const last = buffer->numFrames() - 1;
        float* out = ctx.outputData[0];
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            float const position = std::clamp(t[i], 0.0f, 1.0f) * static_cast<float>(last);
            auto const left = static_cast<std::size_t>(position);
            auto const right = std::min(left + 1, last);
            float const fraction = position - static_cast<float>(left);
            out[i] = samples[left] + fraction * (samples[right] - samples[left]);
        }
    }

private:
    AudioThreadHandoff<AudioBufferResource> table;
};

} // namespace elem::nodes
