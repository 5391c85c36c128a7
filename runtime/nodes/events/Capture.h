#pragma once

#include "CaptureRelay.h"

#include <array>

namespace elem::nodes
{

/**
    "capture": passes x (input 1) through and records it while the gate (input 0) is not 0.
    Frames gather in a 128-frame scratch that goes to the CaptureRelay when full and when the
    gate falls (any decrease); a fall also ends the recording, which the next processEvents
    reports as a "capture" event {data, source} (recordings that end between two calls come
    out as one). Without an x input it records nothing and reports nothing.

    Threads: process on the audio thread owns the scratch; processEvents drains the relay.
*/
class Capture : public GraphNode<float>
{
public:
    Capture(NodeId nodeId, double sampleRateToUse, int blockSizeToUse)
        : GraphNode<float>(nodeId, sampleRateToUse, blockSizeToUse), relay(sampleRateToUse)
    {
        relay.prepare(1);
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto* ring = relay.ring();
        if (ctx.numInputChannels < 2 || ring == nullptr)
            return;
        float const* gate = ctx.inputData[0];
        float const* x = ctx.inputData[1];
        std::memcpy(ctx.outputData[0], x, ctx.numSamples * sizeof(float));
        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            bool const falls = edges(gate[i]) == TriggerEdges::Edge::Falling;
            if (falls || gathered == scratch.size())
            {
                float const* frames = scratch.data();
                ring->write(&frames, 1, gathered);
                gathered = 0;
                if (falls)
                    relay.markReady();
            }
            if (gate[i] != 0.0f)
                scratch[gathered++] = x[i];
        }
    }

    void processEvents(EventHandler& handler) override
    {
        relay.drain([&](std::vector<js::Float32Array> const& channels) {
            handler("capture", payloadWithSource(*this, {{"data", js::Value(channels.front())}}));
        });
    }

private:
    CaptureRelay relay;

    // Audio thread.
    TriggerEdges edges;
    std::array<float, 128> scratch {};
    std::size_t gathered = 0;
};

} // namespace elem::nodes
