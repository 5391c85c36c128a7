#pragma once

#include "SampleReaders.h"
#include "SmoothedReaderGain.h"

namespace elem::nodes
{

/**
    "sample": plays channel 0 of the shared buffer `path` through two readers used in turn (see
    SampleReaders), reading at input 1's rate frame by frame (1 without that input). Reader
    gains follow a 10 ms one-pole smoother. A new buffer silences both readers until the next
    rising edge of input 0; reset() fades them out.

    Threads: properties on the message thread (see SamplePlayback); process on the audio thread
    owns the readers.
*/
class Sample : public GraphNode<float>
{
public:
    Sample(NodeId nodeId, double sr, int bs)
        : GraphNode<float>(nodeId, sr, bs), readers(SmoothedReaderGain(sr), SampleReaders<SmoothedReaderGain>::Ends::Wrapping)
    {
    }

    int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& resources) override
    {
        if (auto const code = playback.set(key, value, resources); code != ReturnCode::Ok)
            return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void reset() override { releaseAll.store(true, std::memory_order_release); }

    void process(BlockContext<float> const& ctx) override
    {
        auto const* buffer = playback.currentBuffer();
        if (buffer != playing)
        {
            readers.silence();
            playing = buffer;
        }
        if (releaseAll.exchange(false, std::memory_order_acquire))
            readers.release();
        if (buffer == nullptr || ctx.numInputChannels == 0 || buffer->numChannels() == 0 || buffer->numFrames() == 0)
            return;

        float const* rate = ctx.numInputChannels > 1 ? ctx.inputData[1] : nullptr;
        auto const rateAt = [rate](std::size_t i) noexcept { return rate != nullptr ? rate[i] : 1.0f; };
        readers.render(*buffer, playback.rangeFor(buffer->numFrames()), playback.currentMode(), ctx.inputData[0], rateAt,
                       ctx.outputData, 1, ctx.numSamples);
    }

private:
    SamplePlayback playback;
    std::atomic<bool> releaseAll {false};

    // Audio thread.
    AudioBufferResource const* playing = nullptr;
    SampleReaders<SmoothedReaderGain> readers;
};

} // namespace elem::nodes
