#pragma once

#include <cstddef>

namespace elem
{

/**
    What one runtime may be asked to hold. A batch that would go beyond a limit is refused with
    ReturnCode::LimitExceeded before anything of it is applied or allocated, so a page (or a
    stored graph) can never make the runtime take gigabytes of memory or seconds per block.

    The defaults are far above any graph the plug-ins' pages build.
*/
struct RuntimeLimits
{
    /** Instructions in one batch. */
    std::size_t maxBatchInstructions = 200'000;
    /** Nodes alive at once (created and not yet collected). */
    std::size_t maxNodes = 50'000;
    /** Child connections of all nodes together. */
    std::size_t maxEdges = 200'000;
    /** Frames of all delay lines ("delay", "sdelay") together: ten minutes at 192 kHz. */
    std::size_t maxDelayLineFrames = 192'000 * 600;
};

} // namespace elem
