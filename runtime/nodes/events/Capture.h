#pragma once

#include "GatedRecorder.h"

namespace elem::nodes
{

/** "capture": passes x (input 1) through and records it while the gate (input 0) is high; in
    the block in which the gate falls it reports a "capture" event {data: the recorded frames,
    source}. A capture without an x input records nothing and reports nothing. */
class Capture : public GraphNode<float>
{
public:
    Capture(NodeId nodeId, double sampleRateToUse, int blockSizeToUse) : GraphNode<float>(nodeId, sampleRateToUse, blockSizeToUse), recorder(sampleRateToUse) {}

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels < 2)
            return;
        std::memcpy(ctx.outputData[0], ctx.inputData[1], ctx.numSamples * sizeof(float));
        recorder.process(ctx.inputData[0], ctx.inputData + 1, 1, ctx.numSamples);
    }

    void processEvents(EventHandler& handler) override
    {
        recorder.drain([&](std::vector<js::Float32Array> channels) {
            handler("capture", payloadWithSource(*this, {{"data", js::Value(std::move(channels.front()))}}));
        });
    }

private:
    GatedRecorder recorder;
};

} // namespace elem::nodes
