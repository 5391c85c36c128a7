#pragma once

#include "GatedRecorder.h"

namespace elem::nodes
{

/** "mc.capture": passes input c + 1 to output c (outputs without an input stay silent) and
    records every signal input while the gate (input 0) is high; in the block in which the gate
    falls it reports an "mc.capture" event {data: one array per signal input, source}. With the
    gate alone it records nothing and reports nothing. */
class MultiChannelCapture : public GraphNode<float>
{
public:
    MultiChannelCapture(NodeId nodeId, double sampleRateToUse, int blockSizeToUse)
        : GraphNode<float>(nodeId, sampleRateToUse, blockSizeToUse), recorder(sampleRateToUse)
    {
    }

    std::size_t outputCount(std::size_t numChildren) const override { return numChildren > 1 ? numChildren - 1 : 1; }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        auto const signals = ctx.numInputChannels - 1;
        for (std::size_t c = 0; c < ctx.numOutputChannels && c < signals; ++c)
            std::memcpy(ctx.outputData[c], ctx.inputData[c + 1], ctx.numSamples * sizeof(float));
        recorder.process(ctx.inputData[0], ctx.inputData + 1, signals, ctx.numSamples);
    }

    void processEvents(EventHandler& handler) override
    {
        recorder.drain([&](std::vector<js::Float32Array> channels) {
            js::Array data;
            data.reserve(channels.size());
            for (auto& channel : channels)
                data.push_back(js::Value(std::move(channel)));
            handler("mc.capture", payloadWithSource(*this, {{"data", js::Value(std::move(data))}}));
        });
    }

private:
    GatedRecorder recorder;
};

} // namespace elem::nodes
