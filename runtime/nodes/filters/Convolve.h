#pragma once

#include "NodeSupport.h"
#include "PartitionedConvolver.h"

namespace elem::nodes
{

/**
    "convolve": input 0 convolved, without latency, with channel 0 of the shared buffer `path`
    as impulse response. Silent until a path is set; 5 when the path is not a string, 6 when no
    such buffer exists.

    Threads: setting `path` prepares the convolver on the message thread (the transforms of the
    impulse response) and hands it over; the audio thread then owns its history.
*/
class Convolve : public GraphNode<float>
{
public:
    using GraphNode<float>::GraphNode;

    int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& resources) override
    {
        if (key == "path")
        {
            if (! value.isString())
                return ReturnCode::InvalidPropertyType;
            auto buffer = std::dynamic_pointer_cast<AudioBufferResource const>(resources.get(value.getString()));
            if (buffer == nullptr)
                return ReturnCode::InvalidPropertyValue;
            std::vector<float> impulseResponse;
            if (buffer->numChannels() > 0)
                impulseResponse.assign(buffer->channel(0), buffer->channel(0) + buffer->numFrames());
            convolver.publish(std::make_shared<PartitionedConvolver>(impulseResponse));
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto* active = convolver.current();
        if (active == nullptr || ctx.numInputChannels == 0)
            return;
        active->process(ctx.inputData[0], ctx.outputData[0], ctx.numSamples);
    }

private:
    AudioThreadHandoff<PartitionedConvolver, PartitionedConvolver> convolver;
};

} // namespace elem::nodes
