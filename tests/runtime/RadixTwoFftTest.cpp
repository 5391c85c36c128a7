// The shared FFT against a direct DFT computed in long double, in both precisions.

#include "RuntimeTestSupport.h"
#include "elem/RadixTwoFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace
{

using Exact = std::complex<long double>;

std::vector<Exact> directDft(std::vector<Exact> const& x, bool inverse)
{
    auto const n = x.size();
    auto const sign = inverse ? 1.0L : -1.0L;
    std::vector<Exact> roots(n);
    for (std::size_t j = 0; j < n; ++j)
    {
        auto const angle = sign * 2.0L * std::numbers::pi_v<long double> * static_cast<long double>(j) / static_cast<long double>(n);
        roots[j] = Exact(std::cos(angle), std::sin(angle));
    }
    std::vector<Exact> out(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t t = 0; t < n; ++t)
            out[k] += x[t] * roots[(k * t) % n];
    return out;
}

/** n complex values with real and imaginary parts in [-1, 1). */
std::vector<Exact> randomSignal(std::size_t n, unsigned seed)
{
    auto const parts = elem::testing::noise(2 * n, seed);
    std::vector<Exact> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = Exact(parts[2 * i], parts[2 * i + 1]);
    return x;
}

template <typename Sample>
class RadixTwoFftTest : public ::testing::Test
{
protected:
    /** The largest error a correct radix-2 transform of n unit-range values may show: a few
        rounding errors per stage, on outputs that grow like sqrt(n). A wrong twiddle or
        ordering shows errors of order 1; twiddles rounded to float in a double transform show
        errors near 1e-6, which is what the fft node's near-silent bins cannot afford. */
    static long double tolerance(std::size_t n)
    {
        auto const stages = std::log2(static_cast<long double>(n));
        return 8.0L * std::numeric_limits<Sample>::epsilon() * stages * std::sqrt(static_cast<long double>(n));
    }

    /** Runs the transform on x rounded to Sample and returns the largest error against the DFT. */
    static long double largestError(std::vector<Exact> const& x, bool inverse)
    {
        std::vector<std::complex<Sample>> data;
        std::vector<Exact> rounded;
        for (auto const& v : x)
        {
            data.emplace_back(static_cast<Sample>(v.real()), static_cast<Sample>(v.imag()));
            rounded.emplace_back(data.back().real(), data.back().imag());
        }
        elem::RadixTwoFft<Sample> fft(x.size());
        fft.transform(data.data(), inverse);
        auto const want = directDft(rounded, inverse);
        long double largest = 0;
        for (std::size_t k = 0; k < x.size(); ++k)
            largest = std::max(largest, std::abs(Exact(data[k].real(), data[k].imag()) - want[k]));
        return largest;
    }
};

using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(RadixTwoFftTest, Precisions);

TYPED_TEST(RadixTwoFftTest, matches_the_direct_dft_forward_and_inverse_for_each_size)
{
    for (std::size_t n : {2u, 4u, 8u, 64u, 1024u, 4096u})
        for (bool inverse : {false, true})
        {
            auto const error = TestFixture::largestError(randomSignal(n, static_cast<unsigned>(n)), inverse);
            EXPECT_LE(error, TestFixture::tolerance(n)) << "size " << n << (inverse ? " inverse" : " forward");
        }
}

TYPED_TEST(RadixTwoFftTest, inverse_after_forward_returns_the_input_times_the_size)
{
    std::size_t const n = 512;
    auto const x = randomSignal(n, 7);
    std::vector<std::complex<TypeParam>> data;
    for (auto const& v : x)
        data.emplace_back(static_cast<TypeParam>(v.real()), static_cast<TypeParam>(v.imag()));
    auto const original = data;
    elem::RadixTwoFft<TypeParam> fft(n);
    fft.transform(data.data(), false);
    fft.transform(data.data(), true);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_LE(std::abs(data[i] / static_cast<TypeParam>(n) - original[i]), static_cast<TypeParam>(TestFixture::tolerance(n))) << "at " << i;
}

TEST(RadixTwoFft, rejects_sizes_that_are_not_a_power_of_two_of_at_least_two)
{
    for (std::size_t n : {0u, 1u, 3u, 6u, 1000u})
        EXPECT_THROW(elem::RadixTwoFft<float> {n}, std::invalid_argument) << "size " << n;
    EXPECT_EQ(elem::RadixTwoFft<double>(2).size(), 2u);
}

} // namespace
