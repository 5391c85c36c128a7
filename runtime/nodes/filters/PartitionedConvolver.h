#pragma once

#include "elem/RadixTwoFft.h"

#include <algorithm>
#include <complex>
#include <vector>

namespace elem::nodes
{

/**
    Zero-latency FIR convolution with a fixed impulse response: the first `partitionSize` taps
    run in direct form, frame by frame; the rest in uniformly partitioned overlap-save FFT
    convolution, whose one partition of latency the direct head hides.

    The constructor prepares everything (allocating); process() allocates nothing and keeps the
    filter's history, so an instance belongs to one node's audio side after the hand-off.
*/
class PartitionedConvolver
{
public:
    static constexpr std::size_t partitionSize = 64;

    explicit PartitionedConvolver(std::vector<float> const& impulseResponse)
        : head(impulseResponse.begin(), impulseResponse.begin() + static_cast<std::ptrdiff_t>(std::min(impulseResponse.size(), partitionSize))),
          fft(2 * partitionSize),
          window(2 * partitionSize, 0.0f),
          tail(partitionSize, 0.0f)
    {
        auto const tailTaps = impulseResponse.size() > partitionSize ? impulseResponse.size() - partitionSize : 0;
        partitions = (tailTaps + partitionSize - 1) / partitionSize;
        auto const bins = fft.size();
        spectra.assign(partitions * bins, {});
        history.assign(partitions * bins, {});
        scratch.assign(bins, {});
        for (std::size_t p = 0; p < partitions; ++p)
        {
            auto* spectrum = spectra.data() + p * bins;
            auto const first = partitionSize * (p + 1);
            for (std::size_t t = 0; t < partitionSize && first + t < impulseResponse.size(); ++t)
                spectrum[t] = impulseResponse[first + t];
            fft.transform(spectrum, false);
        }
    }

    void process(float const* in, float* out, std::size_t numSamples) noexcept
    {
        for (std::size_t i = 0; i < numSamples; ++i)
        {
            // window holds the previous partition of input, then the current one up to `filled`.
            window[partitionSize + filled] = in[i];
            float const* newest = window.data() + partitionSize + filled;
            float y = tail[filled];
            for (std::size_t t = 0; t < head.size(); ++t)
                y += head[t] * newest[-static_cast<std::ptrdiff_t>(t)];
            out[i] = y;
            if (++filled == partitionSize)
                endPartition();
        }
    }

private:
    /** A full partition of input: its contribution through every tail partition makes the tail
        of the next partition of output. */
    void endPartition() noexcept
    {
        filled = 0;
        auto const bins = fft.size();
        if (partitions > 0)
        {
            newestHistory = newestHistory == 0 ? partitions - 1 : newestHistory - 1;
            auto* current = history.data() + newestHistory * bins;
            for (std::size_t k = 0; k < bins; ++k)
                current[k] = window[k];
            fft.transform(current, false);

            std::fill(scratch.begin(), scratch.end(), std::complex<float> {});
            for (std::size_t p = 0; p < partitions; ++p)
            {
                auto const* input = history.data() + ((newestHistory + p) % partitions) * bins;
                auto const* spectrum = spectra.data() + p * bins;
                for (std::size_t k = 0; k < bins; ++k)
                    scratch[k] += input[k] * spectrum[k];
            }
            fft.transform(scratch.data(), true);
            auto const scale = 1.0f / static_cast<float>(bins);
            for (std::size_t k = 0; k < partitionSize; ++k)
                tail[k] = scratch[partitionSize + k].real() * scale;
        }
        std::copy(window.begin() + static_cast<std::ptrdiff_t>(partitionSize), window.end(), window.begin());
    }

    std::vector<float> head;
    RadixTwoFft<float> fft;
    std::size_t partitions = 0;
    std::vector<std::complex<float>> spectra; // per tail partition, the spectrum of its taps
    std::vector<std::complex<float>> history; // per partition of input, newest at newestHistory
    std::vector<std::complex<float>> scratch;
    std::vector<float> window;
    std::vector<float> tail; // the tail's output for the partition being filled
    std::size_t filled = 0;
    std::size_t newestHistory = 0;
};

} // namespace elem::nodes
