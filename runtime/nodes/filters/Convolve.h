#pragma once

#include "NodeSupport.h"
#include "PartitionedConvolver.h"

#include "elem/FrameBudget.h"
#include "elem/RuntimeServices.h"

namespace elem::nodes
{

/**
    "convolve": input 0 convolved, without latency, with channel 0 of the shared buffer `path`
    as impulse response. Silent until a path is set; 5 when the path is not a string, 6 when no
    such buffer exists, 9 when the impulse responses of the runtime's convolvers would together
    go beyond their budget (RuntimeLimits::maxConvolutionFrames) or the convolver's work beyond
    what is left of the runtime's (RuntimeLimits::maxWorkPerFrame: a short response costs about
    as much as a hundred light nodes).

    Threads: setting `path` prepares the convolver on the message thread (the transforms of the
    impulse response) and hands it over; the audio thread then owns its history.
*/
class Convolve : public GraphNode<float>
{
public:
    Convolve(NodeId id, double sampleRate, int blockSize, RuntimeServices& services)
        : GraphNode<float>(id, sampleRate, blockSize), budget(services.convolutionFrames), workBudget(services.work)
    {
    }

    int setProperty(std::string const& key, js::Value const& value, SharedResourceMap& resources) override
    {
        if (key == "path")
        {
            if (! value.isString())
                return ReturnCode::InvalidPropertyType;
            auto buffer = std::dynamic_pointer_cast<AudioBufferResource const>(resources.get(value.getString()));
            if (buffer == nullptr)
                return ReturnCode::InvalidPropertyValue;
            auto const frames = buffer->numChannels() > 0 ? buffer->numFrames() : 0;
            auto reservation = budget.reserve(frames);
            // The node renders one convolver at a time: its work replaces the last one's.
            if (! reservation || ! workBudget.replace(heldWork, PartitionedConvolver::workFor(frames)))
                return ReturnCode::LimitExceeded;
            convolver.publish(std::make_shared<BudgetedConvolver>(std::move(*reservation), frames > 0 ? buffer->channel(0) : nullptr, frames));
        }
        return GraphNode<float>::setProperty(key, value);
    }

    void process(BlockContext<float> const& ctx) override
    {
        auto* active = convolver.current();
        if (active == nullptr || ctx.numInputChannels == 0)
            return;
        active->convolver.process(ctx.inputData[0], ctx.outputData[0], ctx.numSamples);
    }

private:
    /** A convolver with the impulse-response frames it holds of the budget. */
    struct BudgetedConvolver
    {
        BudgetedConvolver(FrameReservation framesHeld, float const* impulseResponse, std::size_t frames)
            : reservation(std::move(framesHeld)), convolver(std::vector<float>(impulseResponse, impulseResponse + frames))
        {
        }

        FrameReservation reservation; // first: given back also when preparing the convolver fails
        PartitionedConvolver convolver;
    };

    FrameBudget& budget;
    FrameBudget& workBudget;
    std::optional<FrameReservation> heldWork; // of workBudget: the latest convolver's
    AudioThreadHandoff<BudgetedConvolver, BudgetedConvolver> convolver;
};

} // namespace elem::nodes
