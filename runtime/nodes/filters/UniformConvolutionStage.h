#pragma once

#include "elem/HalvedRealFft.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace elem::nodes
{

/**
    One stage of a non-uniformly partitioned convolution: the taps [offset, offset + P * B) of an
    impulse response, applied by uniformly partitioned overlap-save FFT convolution in blocks of B
    frames, B a power of two.

    A stage whose offset is B answers each full block of input at once (its output is due in the
    very next frame). A stage whose offset is 2B has a whole block of slack: it does the work of a
    block (forward transform, one spectral product per partition, inverse transform) in small
    units spread over the next B frames, in proportion to their cost, and each transform in two
    halves, so no audio block carries a whole long transform's work.

    The constructor prepares the spectra of the taps (allocating, message thread); everything
    else allocates nothing and belongs to the one audio thread that owns the convolver.
*/
class UniformConvolutionStage
{
public:
    UniformConvolutionStage(float const* impulseResponse, std::size_t length, std::size_t offsetToUse, std::size_t blockSizeToUse)
        : blockSize(blockSizeToUse),
          offset(offsetToUse),
          fft(2 * blockSizeToUse),
          halvedFft(2 * blockSizeToUse),
          stride(paddedBins(fft.numBins())),
          partitions((std::max(length, offsetToUse) - offsetToUse + blockSizeToUse - 1) / blockSizeToUse),
          tapsRe(partitions * stride),
          tapsIm(partitions * stride),
          inputRe(partitions * stride),
          inputIm(partitions * stride),
          window(2 * blockSizeToUse),
          pendingWindow(2 * blockSizeToUse),
          sumRe(stride),
          sumIm(stride),
          transformed(2 * blockSizeToUse),
          ready(blockSizeToUse),
          next(blockSizeToUse)
    {
        AlignedFloats taps(2 * blockSize);
        for (std::size_t p = 0; p < partitions; ++p)
        {
            std::fill(taps.data(), taps.data() + taps.size(), 0.0f);
            auto const first = offset + p * blockSize;
            for (std::size_t t = 0; t < blockSize && first + t < length; ++t)
                taps[t] = impulseResponse[first + t];
            fft.forward(taps.data(), tapsRe.data() + p * stride, tapsIm.data() + p * stride);
        }
        // The inverse transform is unscaled: fold its 1 / (2B) into the taps once.
        auto const scale = 1.0f / static_cast<float>(fft.size());
        for (std::size_t i = 0; i < tapsRe.size(); ++i)
        {
            tapsRe[i] *= scale;
            tapsIm[i] *= scale;
        }
        spread = offset >= 2 * blockSize;
        // Half a real transform of 2B frames costs about 0.3 * log2(2B) times one partition's product.
        halfTransformCost = std::max<std::size_t>(1, 5 * ilog2(2 * blockSize) / 16);
        totalCost = 4 * halfTransformCost + partitions;
        pendingUnit = partitions + 4; // nothing to work out before the first block of input
        costDone = totalCost;
    }

    std::size_t getBlockSize() const noexcept { return blockSize; }

    /** Adds this stage's output for the next `count` frames to `out` and takes `count` frames of
        input. `count` never crosses a multiple of the block size. */
    void process(float const* in, float* out, std::size_t count) noexcept
    {
        auto const* result = ready.data() + filled;
        for (std::size_t i = 0; i < count; ++i)
            out[i] += result[i];
        std::copy(in, in + count, window.data() + blockSize + filled);
        filled += count;

        if (filled == blockSize)
        {
            filled = 0;
            endBlock();
        }
        else if (spread && costDone < totalCost)
        {
            runUnitsDueBy(filled);
        }
    }

private:
    static std::size_t paddedBins(std::size_t bins) noexcept
    {
        constexpr auto perLine = RealFft::alignment / sizeof(float);
        return (bins + perLine - 1) / perLine * perLine;
    }

    static std::size_t ilog2(std::size_t n) noexcept
    {
        std::size_t bits = 0;
        while ((std::size_t {1} << (bits + 1)) <= n)
            ++bits;
        return bits;
    }

    /** A full block of input: the block before it and this one make the next transform's window. */
    void endBlock() noexcept
    {
        if (spread)
        {
            runUnitsDueBy(blockSize); // normally already done over the block just ended
            std::swap(ready, next);
            std::copy(window.data(), window.data() + window.size(), pendingWindow.data());
            pendingUnit = 0;
            costDone = 0;
        }
        else
        {
            std::copy(window.data(), window.data() + window.size(), pendingWindow.data());
            pendingUnit = 0;
            costDone = 0;
            runUnitsDueBy(blockSize);
            std::swap(ready, next);
        }
        std::copy(window.data() + blockSize, window.data() + 2 * blockSize, window.data());
    }

    /** Work units in order: the two halves of the forward transform of the pending window, one
        spectral product per partition, the two halves of the inverse transform; costs are in units
        of one partition's product. A unit is due when the frames taken since the block began reach
        the middle of its share of the block, so stages of different sizes do their transforms in
        different audio blocks. */
    void runUnitsDueBy(std::size_t framesTaken) noexcept
    {
        auto const lastUnit = partitions + 4;
        while (pendingUnit < lastUnit)
        {
            auto const isTransform = pendingUnit < 2 || pendingUnit >= partitions + 2;
            auto const cost = isTransform ? halfTransformCost : std::size_t {1};
            if ((2 * costDone + cost) * blockSize > 2 * totalCost * framesTaken)
                return;
            runUnit(pendingUnit);
            costDone += cost;
            ++pendingUnit;
        }
    }

    void runUnit(std::size_t unit) noexcept
    {
        if (unit == 0)
        {
            if (spread)
                halvedFft.forwardFirst(pendingWindow.data());
        }
        else if (unit == 1)
        {
            newest = newest == 0 ? partitions - 1 : newest - 1;
            auto* re = inputRe.data() + newest * stride;
            auto* im = inputIm.data() + newest * stride;
            if (spread)
                halvedFft.forwardSecond(pendingWindow.data(), re, im);
            else
                fft.forward(pendingWindow.data(), re, im);
            std::fill(sumRe.data(), sumRe.data() + stride, 0.0f);
            std::fill(sumIm.data(), sumIm.data() + stride, 0.0f);
        }
        else if (unit < partitions + 2)
        {
            auto const p = unit - 2;
            auto const slot = (newest + p) % partitions;
            multiplyAccumulate(inputRe.data() + slot * stride, inputIm.data() + slot * stride, tapsRe.data() + p * stride, tapsIm.data() + p * stride);
        }
        else if (unit == partitions + 2)
        {
            if (spread)
                halvedFft.inverseFirst(sumRe.data(), sumIm.data());
        }
        else if (spread)
        {
            halvedFft.inverseSecond(next.data(), blockSize);
        }
        else
        {
            fft.inverse(sumRe.data(), sumIm.data(), transformed.data());
            std::copy(transformed.data() + blockSize, transformed.data() + 2 * blockSize, next.data());
        }
    }

    __attribute__((target_clones("avx2", "default"))) void multiplyAccumulate(float const* __restrict xRe, float const* __restrict xIm, float const* __restrict hRe, float const* __restrict hIm) noexcept
    {
        float* __restrict accRe = sumRe.data();
        float* __restrict accIm = sumIm.data();
        for (std::size_t k = 0; k < stride; ++k)
        {
            accRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
            accIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
        }
    }

    std::size_t blockSize;
    std::size_t offset;
    RealFft fft;             // the transforms of a stage that answers at once
    HalvedRealFft halvedFft; // the same, in two steps, for a stage that spreads its work
    std::size_t stride;     // floats per spectrum, padded to keep every spectrum aligned
    std::size_t partitions; // never 0: a stage exists only where it has taps
    AlignedFloats tapsRe, tapsIm;   // per partition, the scaled spectrum of its taps
    AlignedFloats inputRe, inputIm; // per block of input, its window's spectrum; newest at `newest`
    AlignedFloats window;           // the previous block of input, then the block being filled
    AlignedFloats pendingWindow;    // the window whose work is being done
    AlignedFloats sumRe, sumIm;
    AlignedFloats transformed; // a whole inverse transform, when not done in halves
    AlignedFloats ready; // the output being played out
    AlignedFloats next;  // the output being worked out
    std::size_t filled = 0;
    std::size_t newest = 0;
    bool spread = false;
    std::size_t halfTransformCost = 1;
    std::size_t totalCost = 0;
    std::size_t pendingUnit = 0; // the next unit of the block's work
    std::size_t costDone = 0;    // the cost of the units done so far
};

} // namespace elem::nodes
