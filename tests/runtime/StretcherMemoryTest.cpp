// The memory budget takes a stretcher's bytes before the stretcher is made, from the figure the
// stretcher itself states; this holds that figure to the heap a stretcher really takes, at the
// extremes of rate, block, channels, stretch and transposition.

#include "elem/SampleStretcher.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>

namespace
{

std::size_t heapInUse()
{
    auto const info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(StretcherMemory, a_stretcher_takes_no_more_than_it_states)
{
    for (double const sampleRate : {22050.0, 48000.0, 192000.0, 384000.0})
    {
        // The FFT plans for the rate's frame size are the process's, made by the first stretcher
        // of that size and kept (every later one shares them): made here, before the measuring.
        elem::SampleStretcher const first(1, sampleRate, 16, 0.5, 0.0);
        for (int const blockSize : {16, 512, 8192})
            for (std::size_t const channels : {1u, 8u})
                for (double const stretch : {0.25, 1.0, 4.0})
                    for (double const shift : {-48.0, 0.0, 48.0})
                    {
                        auto const before = heapInUse();
                        elem::SampleStretcher const stretcher(channels, sampleRate, blockSize, stretch, shift);
                        auto const taken = heapInUse() - before;
                        EXPECT_LE(taken, elem::SampleStretcher::bytesFor(channels, sampleRate, blockSize))
                            << sampleRate << " Hz, " << blockSize << " frames, " << channels << " channels, stretch " << stretch
                            << ", shift " << shift;
                    }
    }
}

} // namespace
