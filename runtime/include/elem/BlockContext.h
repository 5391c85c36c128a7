#pragma once

#include "elem/BlockEventList.h"

#include <cstddef>

namespace elem
{

/**
    Everything a node (or the runtime) sees of one chunk: its input and output channels, the
    chunk length, the host's user data, whether the root the node renders under is active, and
    the chunk's event lists (the events the node reads, and the list the node writes).
*/
template <typename FloatType>
struct BlockContext
{
    FloatType const** inputData = nullptr;
    std::size_t numInputChannels = 0;
    FloatType** outputData = nullptr;
    std::size_t numOutputChannels = 0;
    std::size_t numSamples = 0;
    void* userData = nullptr;
    bool active = true;
    BlockEventList const* inputEvents = nullptr;
    BlockEventList* outputEvents = nullptr;
};

} // namespace elem
