#pragma once

#include "SampleReaderNode.h"
#include "SmoothedReaderGain.h"

namespace elem::nodes
{

/**
    "sample": plays channel 0 of the shared buffer `path` through two readers used in turn (see
    SampleReaders), reading at input 1's rate frame by frame (1 without that input). Reader
    gains follow a 10 ms one-pole smoother. New offsets and loop flags apply to the playing
    reader at once (a new, earlier stop point ends it). A new buffer silences both readers until
    the next rising edge of input 0; reset() fades them out.

    Threads: properties on the message thread (see SamplePlayback); process on the audio thread
    owns the readers.
*/
class Sample : public SampleReaderNode<SmoothedReaderGain>
{
public:
    Sample(NodeId nodeId, double sr, int bs)
        : SampleReaderNode(nodeId, sr, bs, SmoothedReaderGain(sr), SampleReaders<SmoothedReaderGain>::Ends::Wrapping,
                           SampleReaders<SmoothedReaderGain>::Voices::FollowProperties)
    {
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto const* buffer = bufferToPlay(ctx);
        if (buffer == nullptr)
            return;

        float const* rate = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        auto const rateAt = [rate](std::size_t i) noexcept { return rate != nullptr ? rate[i] : 1.0f; };
        readers.render(*buffer, playback.rangeFor(buffer->numFrames()), playback.currentMode(), ctx.inputData[0], rateAt,
                       ctx.outputData, 1, ctx.numSamples);
    }
};

} // namespace elem::nodes
