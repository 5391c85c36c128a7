#pragma once

#include "elem/BlockEventList.h"
#include "elem/FrameBudget.h"
#include "elem/GraphNode.h"
#include "elem/RootNode.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace elem
{

/**
    One committed graph, flattened: the nodes in render order (children before parents) with
    their input and output buffer pointers, event routing and the roots to sum into the host
    outputs.

    Built and destroyed on the message thread; walked by the audio thread between the hand-over
    and its return. Its layout never changes after construction, so the audio thread only reads
    the arrays (and writes the buffers and event lists it owns while it renders).
*/
struct RenderSequence
{
    struct Step
    {
        GraphNode<float>* node = nullptr;
        std::uint32_t firstInput = 0;
        std::uint32_t numInputs = 0;
        std::uint32_t firstOutput = 0;
        std::uint32_t numOutputs = 0;
        std::uint32_t eventSlot = 0; // the list this step writes its events to
        std::uint32_t firstRoot = 0; // into stepRoots: the roots that reach this step
        std::uint32_t numRoots = 0;
        bool active = false;         // under at least one active root
    };

    struct RootOutput
    {
        RootNode* root = nullptr;
        float const* buffer = nullptr;
    };

    std::vector<std::shared_ptr<GraphNode<float>>> nodes; // keeps every node alive while rendered
    std::vector<Step> steps;
    std::vector<float const*> inputPointers;   // per step, its inputs in child order
    std::vector<std::uint32_t> inputEventSlots; // per input, the event list of the step that feeds it
    std::vector<float*> outputPointers;        // per step, its output channels
    std::vector<float> bufferStorage;
    std::optional<FrameReservation> bufferBytes; // bufferStorage's share of the runtime's memory
    std::vector<float> silence; // one block that no step writes: read for an outlet past a node's outputs
    // Output event lists. A step's list lives until its last parent has read it; after that its
    // slot serves a later step, so a deep graph needs few lists (each holds 128 records inline).
    std::vector<BlockEventList> eventLists;
    std::vector<RootOutput> roots;
    std::vector<std::uint32_t> stepRoots; // per step, indices into roots: a step renders when one of them does
    std::vector<int> rootChannels; // audio thread, per root: the output it renders to this block, or -1
};

} // namespace elem
