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

// The transforms over the samples taken in pairs (with a work array) give what the plain ones
// give, at every size, for signals and spectra with every bin in use; the inverse takes the
// first and the last bin as real, as a real signal's are.
TEST(RealFft, TransformsOverPairedSamplesMatchThePlainOnesAtEverySize)
{
    for (std::size_t n = 2; n <= (std::size_t {1} << 16); n *= 2)
    {
        SCOPED_TRACE(n);
        elem::RealFft const fft(n);
        auto const bins = fft.numBins();
        elem::AlignedFloats time(n), work(n), re(bins), im(bins), plainRe(bins), plainIm(bins), back(n), plainBack(n);
        for (std::size_t t = 0; t < n; ++t)
            time[t] = static_cast<float>(std::sin(0.37 * static_cast<double>(t)) + 0.5 * std::cos(2.9 * static_cast<double>(t * t % 97)));
        fft.forward(time.data(), re.data(), im.data(), work.data());
        fft.forward(time.data(), plainRe.data(), plainIm.data());
        auto const tolerance = 1e-5 * static_cast<double>(n);
        for (std::size_t bin = 0; bin < bins; ++bin)
        {
            ASSERT_NEAR(re[bin], plainRe[bin], tolerance) << bin;
            ASSERT_NEAR(im[bin], plainIm[bin], tolerance) << bin;
        }
        for (std::size_t bin = 0; bin < bins; ++bin)
        {
            re[bin] = plainRe[bin] = static_cast<float>(std::sin(0.7 * static_cast<double>(bin)));
            im[bin] = plainIm[bin] = static_cast<float>(std::cos(1.3 * static_cast<double>(bin)));
        }
        fft.inverse(re.data(), im.data(), back.data(), work.data());
        plainIm[0] = plainIm[bins - 1] = 0.0f;
        fft.inverse(plainRe.data(), plainIm.data(), plainBack.data());
        for (std::size_t t = 0; t < n; ++t)
            ASSERT_NEAR(back[t], plainBack[t], tolerance) << t;
    }
}
