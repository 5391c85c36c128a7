#pragma once

#include "SamplePlayback.h"

namespace elem::nodes
{

/**
    What "sample" and "mc.sample" have in common: the SamplePlayback properties, two readers
    (Readers) used in turn, silence for both when the buffer changes (until the next rising
    edge), and reset() fading them out.

    Threads: setProperty and reset on the message thread; bufferToPlay on the audio thread, which
    owns the readers.
*/
template <typename Readers>
class SampleReaderNode : public GraphNode<float>
{
public:
    SampleReaderNode(NodeId nodeId, double sr, int bs) : GraphNode<float>(nodeId, sr, bs), readers(sr) {}

    int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& resources) override
    {
        if (auto const code = playback.set(key, value, resources); code != ReturnCode::Ok)
            return code;
        return GraphNode<float>::setProperty(key, value);
    }

    void reset() override { releaseAll.store(true, std::memory_order_release); }

protected:
    /** Audio thread: the buffer to read this block, or nullptr when there is nothing to play. */
    AudioBufferResource const* bufferToPlay(BlockContext<float> const& ctx)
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
            return nullptr;
        return buffer;
    }

    SamplePlayback playback;

    // Audio thread.
    Readers readers;

private:
    std::atomic<bool> releaseAll {false};
    AudioBufferResource const* playing = nullptr;
};

} // namespace elem::nodes
