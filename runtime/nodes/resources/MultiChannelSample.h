#pragma once

#include "LinearReaderGain.h"
#include "SampleReaderNode.h"

namespace elem::nodes
{

/**
    "mc.sample": plays every channel of the shared buffer `path`, channel c to output c, through
    two readers used in turn (see SampleReaders) at `playbackRate` (default 1; negative plays
    backwards). Reader gains fade linearly over 4 ms. Each reader keeps the offsets and the loop
    flag it started with; the mode decides, as it changes, whether a falling edge releases the
    current reader. A new buffer silences both readers until the next rising edge of input 0;
    reset() fades them out.

    Outputs beyond the buffer's channels stay silent; channels beyond the outputs are not read.

    Threads: properties on the message thread (see SamplePlayback; the rate is an atomic);
    process on the audio thread owns the readers.
*/
class MultiChannelSample : public SampleReaderNode<LinearReaderGain>
{
public:
    MultiChannelSample(NodeId nodeId, double sr, int bs)
        : SampleReaderNode(nodeId, sr, bs, LinearReaderGain(fadeSeconds * sr), SampleReaders<LinearReaderGain>::Ends::Continuing,
                           SampleReaders<LinearReaderGain>::Voices::KeepNoteOn)
    {
    }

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

        auto const rate = playbackRate.load(std::memory_order_relaxed);
        auto const rateAt = [rate](std::size_t) noexcept { return rate; };
        readers.render(*buffer, playback.rangeFor(buffer->numFrames()), playback.currentMode(), ctx.inputData[0], rateAt,
                       ctx.outputData, std::min(buffer->numChannels(), ctx.numOutputChannels), ctx.numSamples);
    }

private:
    static constexpr double fadeSeconds = 0.004;

    std::atomic<double> playbackRate {1.0};
};

} // namespace elem::nodes
