#pragma once

#include "engine/BeatClock.h"

#include "elem/GraphNode.h"

#include <algorithm>

namespace revura
{

/** Counts beats from a tempo signal of the graph, independently of the host.

    Inputs: 0 tempo in bpm (read per sample), 1 run gate (read at the chunk's first sample),
    2 reset trigger (above 0 sets the count to 0). Output 0 is the count before each sample's
    step, so it is exactly 0 at a reset sample. With fewer than three inputs the output is
    silent and the count is left alone. The count lives as long as the node (reset() keeps it).
*/
template <typename FloatType>
class BeatCounterNode : public elem::GraphNode<FloatType>
{
public:
    using elem::GraphNode<FloatType>::GraphNode;

    void process (const elem::BlockContext<FloatType>& ctx) override
    {
        if (ctx.numOutputChannels == 0)
            return;
        auto* out = ctx.outputData[0];
        if (ctx.numInputChannels < 3)
        {
            std::fill_n (out, ctx.numSamples, FloatType (0));
            return;
        }

        const auto* tempo = ctx.inputData[0];
        const auto* reset = ctx.inputData[2];
        const bool running = ctx.numSamples > 0 && ctx.inputData[1][0] > FloatType (0);
        const auto sampleRate = this->getSampleRate();

        for (std::size_t i = 0; i < ctx.numSamples; ++i)
        {
            if (reset[i] > FloatType (0))
                beats = 0.0;
            out[i] = static_cast<FloatType> (beats);
            if (running)
                beats += samplesToBeats (1.0, static_cast<double> (tempo[i]), sampleRate);
        }
    }

private:
    double beats = 0.0; // audio thread only
};

/** "revura::beat_time". */
template <typename FloatType>
using BeatTimeNode = BeatCounterNode<FloatType>;

/** "revura::ppq_time": the same counter under the name older graphs use. */
template <typename FloatType>
using PPQTimeNode = BeatCounterNode<FloatType>;

} // namespace revura
