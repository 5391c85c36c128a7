#pragma once

#include "SampleReaderNode.h"
#include "SegmentedSampleReaders.h"

namespace elem::nodes
{

/**
    "mc.sample": plays every channel of the shared buffer `path`, channel c to output c, through
    two readers used in turn (see SegmentedSampleReaders) at `playbackRate`, read once per
    block (default 1; negative plays backwards). A new buffer silences both readers until the
    next rising edge of input 0; reset() fades them out.

    Outputs beyond the buffer's channels stay silent; channels beyond the outputs are not read.

    Threads: properties on the message thread (see SamplePlayback; the rate is an atomic);
    process on the audio thread owns the readers.
*/
class MultiChannelSample : public SampleReaderNode<SegmentedSampleReaders>
{
public:
    using SampleReaderNode::SampleReaderNode;

    int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& resources) override
    {
        if (key != "playbackRate")
            return SampleReaderNode::setProperty(key, value, resources);
        if (auto const code = storeNumber(value, playbackRate); code != ReturnCode::Ok)
            return code;
        return GraphNode<float>::setProperty(key, value);
    }

    std::size_t outputCount(std::size_t) const override
    {
        auto const* buffer = playback.latestBuffer();
        return buffer != nullptr ? buffer->numChannels() : 1;
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto const* buffer = bufferToPlay(ctx);
        if (buffer == nullptr)
            return;

        readers.render(*buffer, playback.currentOffsets(), playback.currentMode(), ctx.inputData[0],
                       playbackRate.load(std::memory_order_relaxed), ctx.outputData,
                       std::min(buffer->numChannels(), ctx.numOutputChannels), ctx.numSamples);
    }

private:
    std::atomic<double> playbackRate {1.0};
};

} // namespace elem::nodes
