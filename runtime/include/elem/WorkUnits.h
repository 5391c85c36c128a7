#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

/**
    What each kind of node costs per frame, in work units: about a tenth of a nanosecond of one
    core, measured against runtime_bench's largest_accepted_* graphs and rounded up. A runtime's
    nodes share RuntimeLimits::maxWorkPerFrame of them.

    The committed graph pays for what every rendered node does (being called, clearing and
    writing its outputs, reading its inputs) and what its kind always adds (GraphNode::workPerFrame),
    reserved at the commit. A property that makes costly work of its own (a convolver's impulse
    response, a stretcher) reserves it when it is set, as it reserves its memory.
*/
namespace elem::work
{

constexpr std::size_t perNode = 2;
/** An output block is cleared and written every block; in a large graph it goes out to memory. */
constexpr std::size_t perOutput = 4;
constexpr std::size_t perInput = 1;

/** A "delay" reads its line where its delay input points, which may be anywhere in lines far
    larger than any cache together: a memory miss (and a page-table miss) a frame. */
constexpr std::size_t perModulatedDelay = 250;

/** A convolver's direct-form head, each of its FFT stages, and each partition of a stage. */
constexpr std::size_t perConvolutionHead = 80;
constexpr std::size_t perConvolutionStage = 100;
constexpr std::size_t perConvolutionPartition = 10;

/** One channel of a stretcher: its transforms, and the source it reads, which grows as it
    plays faster than the source (a time ratio, output per input duration, below 1). */
constexpr std::size_t perStretcherChannel = 900;
constexpr std::size_t perStretcherSourceSpeed = 80;

inline std::size_t stretcherWork(std::size_t channels, double timeRatio) noexcept
{
    auto const speed = 1.0 / std::clamp(timeRatio, 1.0 / 1024.0, 1.0);
    return channels * (perStretcherChannel + static_cast<std::size_t>(std::ceil(static_cast<double>(perStretcherSourceSpeed) * speed)));
}

} // namespace elem::work
