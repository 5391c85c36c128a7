#include "elem/HalvedRealFft.h"
#include "elem/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

// Plans are made on arrays of their own and run on the caller's, whose parts lie apart by any
// distance; FFTW's plans for sizes other than powers of two then write outside the arrays.
TEST(RealFft, RefusesSizesOtherThanPowersOfTwo)
{
    for (std::size_t const size : {0, 1, 3, 6, 12, 100, 324, 1000})
        EXPECT_THROW(elem::RealFft{size}, std::invalid_argument) << size;
    for (std::size_t const size : {0, 2, 12, 100, 1000})
        EXPECT_THROW(elem::HalvedRealFft{size}, std::invalid_argument) << size;
}

TEST(RealFft, TransformsOnArraysOtherThanThePlansOnesAtEverySize)
{
    for (std::size_t n = 2; n <= (std::size_t {1} << 16); n *= 2)
    {
        SCOPED_TRACE(n);
        elem::RealFft const fft(n);
        // Arrays of their own, apart by other distances than the planner's.
        elem::AlignedFloats time(n), re(fft.numBins()), gap(3 * n + 17), im(fft.numBins());
        time[1] = 1.0f;
        fft.forward(time.data(), re.data(), im.data());
        for (std::size_t bin = 0; bin < fft.numBins(); ++bin)
        {
            auto const angle = -2.0 * std::numbers::pi * static_cast<double>(bin) / static_cast<double>(n);
            ASSERT_NEAR(re[bin], std::cos(angle), 1e-4) << bin;
            ASSERT_NEAR(im[bin], std::sin(angle), 1e-4) << bin;
        }
        fft.inverse(re.data(), im.data(), time.data());
        for (std::size_t t = 0; t < n; ++t)
            ASSERT_NEAR(time[t], t == 1 ? static_cast<float>(n) : 0.0f, 1e-3 * static_cast<double>(n)) << t;
    }
}
