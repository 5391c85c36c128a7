#pragma once

#include "CaptureRelay.h"

namespace elem::nodes
{

/**
    "mc.capture": passes input c + 1 to output c (outputs without an input stay silent) and
    records every signal input while the gate (input 0) is not 0. Each block it writes the
    runs of such frames to the CaptureRelay: a rise of the gate (any increase) starts a run, a
    fall (any decrease) writes it and ends the recording, and the block's end writes what is
    left. The next processEvents reports the recording as an "mc.capture" event {data: one
    array per signal input, source}. The relay is sized by `_internal:numChildren`, which the
    runtime sets when it builds the render sequence; with the gate alone nothing is recorded
    or reported.

    Threads: setProperty and processEvents on the message thread; process on the audio thread.
*/
class MultiChannelCapture : public GraphNode<float>
{
public:
    MultiChannelCapture(NodeId nodeId, double sampleRateToUse, int blockSizeToUse)
        : GraphNode<float>(nodeId, sampleRateToUse, blockSizeToUse), relay(sampleRateToUse)
    {
    }

    int setProperty(std::string const& key, js::Value const& value) override
    {
        if (key == "_internal:numChildren" && value.isNumber())
        {
            auto const signals = truncatedTo<std::int64_t>(value.getNumber()) - 1;
            if (signals > 0 && static_cast<std::size_t>(signals) != relay.channels())
                relay.prepare(static_cast<std::size_t>(signals));
        }
        return GraphNode<float>::setProperty(key, value);
    }

    std::size_t outputCount(std::size_t numChildren) const override { return numChildren > 1 ? numChildren - 1 : 1; }

    void process(BlockContext<float> const& ctx) override
    {
        if (ctx.numInputChannels == 0)
            return;
        auto const signals = ctx.numInputChannels - 1;
        for (std::size_t c = 0; c < ctx.numOutputChannels && c < signals; ++c)
            std::memcpy(ctx.outputData[c], ctx.inputData[c + 1], ctx.numSamples * sizeof(float));
        auto* ring = relay.ring();
        if (ring == nullptr || signals == 0)
            return;

        auto const* channels = ctx.inputData + 1;
        float const* gate = ctx.inputData[0];
        std::size_t start = 0, stop = 0;
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            auto const edge = edges(gate[i]);
            if (edge == TriggerEdges::Edge::Rising)
                start = i;
            if (gate[i] != 0.0f)
                stop = i + 1;
            if (edge == TriggerEdges::Edge::Falling)
            {
                writeRun(*ring, channels, signals, start, stop);
                relay.markReady();
                start = stop;
            }
        }
        writeRun(*ring, channels, signals, start, stop);
    }

    void processEvents(EventHandler& handler) override
    {
        relay.drain([&](std::vector<js::Float32Array> const& channels) {
            js::Array data;
            data.reserve(channels.size());
            for (auto const& channel : channels)
                data.push_back(js::Value(channel));
            handler("mc.capture", payloadWithSource(*this, {{"data", js::Value(std::move(data))}}));
        });
    }

private:
    static void writeRun(CaptureRelay::Ring& ring, float const* const* channels, std::size_t count, std::size_t start,
                         std::size_t stop) noexcept
    {
        if (stop > start)
            ring.write(channels, count, stop - start, start);
    }

    CaptureRelay relay;

    // Audio thread.
    TriggerEdges edges;
};

} // namespace elem::nodes
