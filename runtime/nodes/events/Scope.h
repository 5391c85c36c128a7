#pragma once

#include "NodeSupport.h"
#include "RecentFrames.h"

namespace elem::nodes
{

/** "scope": passes its first input through (silent without inputs) and records its first four
    inputs, keeping the newest 8191 frames not yet reported (more when `size` needs them);
    once more than `size` frames (256..8192, default 512) are kept, processEvents reports the
    oldest `size` as one "scope" event {data: one float32 array per channel (`channels`, 0..4,
    default 1), source}.
    Threads: process writes the ring, processEvents reads it (one window per call). */
class Scope : public GraphNode<float>
{
public:
    static constexpr std::size_t maxChannels = 4;
    static constexpr std::size_t maxSize = 8192;

    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "name" && ! value.isString())
            return ReturnCode::InvalidPropertyType;
        if (key == "size")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const n = value.getNumber();
            if (! (n >= 256.0 && n <= static_cast<double>(maxSize)))
                return ReturnCode::InvalidPropertyValue;
        }
        if (key == "channels")
        {
            if (! value.isNumber())
                return ReturnCode::InvalidPropertyType;
            auto const n = value.getNumber();
            if (! (n >= 0.0 && n <= static_cast<double>(maxChannels)))
                return ReturnCode::InvalidPropertyValue;
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels > 0 && ctx.numOutputChannels > 0)
            std::memcpy(ctx.outputData[0], ctx.inputData[0], ctx.numSamples * sizeof(float));
        ring.append(ctx.inputData, ctx.numInputChannels, ctx.numSamples);
    }

    void processEvents(EventHandler& handler) override
    {
        auto const size = static_cast<std::size_t>(getPropertyWithDefault("size", 512.0));
        auto const channels = std::min(maxChannels, static_cast<std::size_t>(getPropertyWithDefault("channels", 1.0)));
        auto const keep = std::max(keptFrames, size + 1);
        if (ring.available(keep) <= size)
            return;

        window.resize(maxChannels);
        float* destinations[maxChannels];
        for (std::size_t c = 0; c < maxChannels; ++c)
        {
            window[c].resize(size);
            destinations[c] = window[c].data();
        }
        if (! ring.readOldest(destinations, maxChannels, size, keep))
            return;

        js::Array data;
        for (std::size_t c = 0; c < channels; ++c)
            data.push_back(js::Value(window[c]));
        handler("scope", payloadWithSource(*this, {{"data", js::Value(std::move(data))}}));
    }

private:
    static constexpr std::size_t keptFrames = 8191;

    RecentFrames ring {maxChannels, maxSize + 1};
    std::vector<js::Float32Array> window; // message thread
};

} // namespace elem::nodes
