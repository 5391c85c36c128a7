#pragma once

#include "UniformConvolutionStage.h"

#include "elem/RealFft.h"
#include "elem/VectorClones.h"
#include "elem/WorkUnits.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace elem::nodes
{

/**
    Zero-latency FIR convolution with a fixed impulse response, non-uniformly partitioned: the
    first `headSize` taps run in direct form; later taps run in FFT stages whose blocks grow
    with their distance from the start (64 frames from tap 64, 512 from tap 1024, 4096 from tap
    8192), so a long response costs a few dozen spectral products per frame instead of
    thousands, and each stage's offset hides its own block of latency.

    The constructor prepares everything (allocating, message thread); process() allocates
    nothing and keeps the filter's history, so an instance belongs to one node's audio side after
    the hand-off.
*/
class PartitionedConvolver
{
public:
    static constexpr std::size_t headSize = 64;

    explicit PartitionedConvolver(std::vector<float> const& impulseResponse)
        : headLength(std::min(impulseResponse.size(), headSize)),
          reversedHead(headSize),
          history(2 * headSize)
    {
        for (std::size_t t = 0; t < headLength; ++t)
            reversedHead[headSize - 1 - t] = impulseResponse[t];

        auto const length = impulseResponse.size();
        stages.reserve(std::size(layouts));
        for (auto const& layout : layouts)
        {
            if (length <= layout.offset)
                break;
            stages.emplace_back(impulseResponse.data(), stageEnd(layout, length), layout.offset, layout.blockSize);
        }
    }

    /** Work units per frame (WorkUnits.h) of a convolver of an impulse response of `length`:
        its head, and each stage with its partitions. */
    static std::size_t workFor(std::size_t length) noexcept
    {
        auto units = work::perConvolutionHead;
        for (auto const& layout : layouts)
            if (length > layout.offset)
                units += work::perConvolutionStage
                         + work::perConvolutionPartition * ((stageEnd(layout, length) - layout.offset + layout.blockSize - 1) / layout.blockSize);
        return units;
    }

    void process(float const* in, float* out, std::size_t numSamples) noexcept
    {
        while (numSamples > 0)
        {
            // Every stage's block is a multiple of the head's, so chunks never cross a block end.
            auto const count = std::min(numSamples, headSize - filled);
            processHead(in, out, count);
            for (auto& stage : stages)
                stage.process(in, out, count);
            filled = (filled + count) % headSize;
            in += count;
            out += count;
            numSamples -= count;
        }
    }

private:
    struct Layout
    {
        std::size_t offset, blockSize, end;
    };
    // Each later stage starts two of its blocks in, so its work can spread over a block.
    static constexpr Layout layouts[] = {{headSize, 64, 1024}, {1024, 512, 8192}, {8192, 4096, 0}};

    static std::size_t stageEnd(Layout const& layout, std::size_t length) noexcept
    {
        return layout.end == 0 ? length : std::min(length, layout.end);
    }

    /** Writes the direct-form output of the first taps for `count` frames (at most the rest of a head block). */
    ELEM_VECTOR_CLONES void processHead(float const* in, float* __restrict out, std::size_t count) noexcept
    {
        // history: the headSize - 1 frames before this chunk, then the chunk.
        float* __restrict recent = history.data();
        std::copy(in, in + count, recent + headSize - 1);
        std::fill(out, out + count, 0.0f);
        float const* __restrict taps = reversedHead.data();
        for (std::size_t j = headSize - headLength; j < headSize; ++j)
        {
            auto const tap = taps[j];
            for (std::size_t i = 0; i < count; ++i)
                out[i] += tap * recent[i + j];
        }
        std::copy(recent + count, recent + count + headSize - 1, recent);
    }

    std::size_t headLength;
    AlignedFloats reversedHead; // tap t at headSize - 1 - t, zeros before the first tap
    AlignedFloats history;
    std::vector<UniformConvolutionStage> stages;
    std::size_t filled = 0; // frames into the current head block
};

} // namespace elem::nodes
