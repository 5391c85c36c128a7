#pragma once

#include "SampleReaderNode.h"
#include "SmoothedSampleReaders.h"

namespace elem::nodes
{

/**
    "sample": plays channel 0 of the shared buffer `path` through two readers used in turn (see
    SmoothedSampleReaders), reading at input 1's rate frame by frame (1 without that input).
    A new buffer silences both readers until the next rising edge of input 0; reset() sets
    their targets to 0.

    Threads: properties on the message thread (see SamplePlayback); process on the audio thread
    owns the readers.
*/
class Sample : public SampleReaderNode<SmoothedSampleReaders>
{
public:
    using SampleReaderNode::SampleReaderNode;

    void process(BlockContext<float> const& ctx) override
    {
        auto const* buffer = bufferToPlay(ctx);
        if (buffer == nullptr)
            return;

        float const* rate = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        readers.render(*buffer, playback.currentOffsets(), playback.currentMode(), ctx.inputData[0], rate, ctx.outputData[0],
                       ctx.numSamples);
    }
};

} // namespace elem::nodes
