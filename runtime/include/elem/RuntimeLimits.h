#pragma once

#include <cstddef>

namespace elem
{

/**
    What one runtime may be asked to hold. A batch that would go beyond a limit is refused with
    ReturnCode::LimitExceeded (9) before anything of it is applied or allocated, so a page (or a
    stored graph) can never make the runtime take gigabytes of memory or more than its block's
    time.

    The defaults keep every graph a runtime accepts within half of a 512-frame block at 48 kHz
    (10.7 ms; runtime_bench's largest_accepted_* graphs, the costliest of each kind the limits
    take), and what one batch takes within a few hundred megabytes (its parse about 130 MB at
    most), while staying far above any graph the plug-ins' pages build.
*/
struct RuntimeLimits
{
    /** Bytes of one batch's JSON text, checked before it is parsed (Runtime::checkBatchTextSize):
        a parsed batch takes up to about thirty times the memory of its text. */
    std::size_t maxBatchTextBytes = 4 * 1024 * 1024;
    /** Instructions in one batch. */
    std::size_t maxBatchInstructions = 200'000;
    /** Nodes alive at once (created and not yet collected): each renders its own outputs on
        every block. */
    std::size_t maxNodes = 10'000;
    /** Roots among those nodes: each fades and mixes a block into its channel. */
    std::size_t maxRoots = 1'024;
    /** Child connections of all nodes together: each is read on every block. */
    std::size_t maxEdges = 40'000;
    /** Frames of all delay lines ("delay", "sdelay") together: one minute at 192 kHz (46 MB). */
    std::size_t maxDelayLineFrames = 192'000 * 60;
    /** Impulse-response frames of all "convolve" nodes together: one minute at 48 kHz. Each
        frame costs work on every block and about 20 bytes of spectra. */
    std::size_t maxConvolutionFrames = 48'000 * 60;
    /** Bytes of node memory together: the render sequence's output blocks, delay lines, impulse
        responses with their spectra, and stretchers. A batch that would take more is refused
        when it asks for it (the property or the commit that would allocate). */
    std::size_t maxMemoryBytes = std::size_t {1} << 30;
    /** Work of all nodes together per frame at 48 kHz, in work units (about a tenth of a
        nanosecond of one core: see WorkUnits.h for what each kind of node costs). At another
        rate the budget is scaled by 48 kHz / rate, so that the work per second stays the same.
        60,000 units are about 6 µs a frame, under a third of real time, so that the costliest
        graph the runtime accepts renders in under half of real time on a busier core too. A
        commit whose graph, or a property whose convolver or stretcher, would go beyond it is
        refused before it is applied. */
    std::size_t maxWorkPerFrame = 60'000;
};

} // namespace elem
