#pragma once

#include "elem/RealFft.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>

namespace elem
{

/**
    A real FFT of size N run in two steps of about equal cost: one real FFT of size N / 2 each
    over the even and the odd samples, joined by one radix-2 butterfly pass. A convolution that
    spreads its transforms over several audio blocks uses it to avoid doing a whole long
    transform inside one block.

    The spectrum is split into real and imaginary arrays of N / 2 + 1 bins, as RealFft's; the
    inverse is unscaled (N times the signal), also as RealFft's.

    The constructor allocates (message thread); the steps allocate nothing. Between a first and a
    second step the object holds the half-way results, so one transform runs at a time.
*/
class HalvedRealFft
{
public:
    /** Throws std::invalid_argument unless size is a power of two from 4 on (its half is a RealFft). */
    explicit HalvedRealFft(std::size_t size)
        : n(checkedSize(size)),
          half(size / 2),
          twiddleRe(size / 2 + 1),
          twiddleIm(size / 2 + 1),
          halfTime(size / 2),
          evenRe(size / 4 + 1),
          evenIm(size / 4 + 1),
          oddRe(size / 4 + 1),
          oddIm(size / 4 + 1),
          evenTime(size / 2),
          oddTime(size / 2)
    {
        for (std::size_t k = 0; k <= n / 2; ++k)
        {
            auto const angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
            twiddleRe[k] = static_cast<float>(std::cos(angle));
            twiddleIm[k] = static_cast<float>(-std::sin(angle));
        }
    }

    std::size_t size() const noexcept { return n; }
    std::size_t numBins() const noexcept { return n / 2 + 1; }

    /** Forward, first step: the spectrum of the even samples of `time` (n samples). */
    void forwardFirst(float const* __restrict time) noexcept
    {
        float* __restrict even = halfTime.data();
        for (std::size_t m = 0; m < n / 2; ++m)
            even[m] = time[2 * m];
        half.forward(halfTime.data(), evenRe.data(), evenIm.data());
    }

    /** Forward, second step: the odd samples, then the whole spectrum into re and im. */
    void forwardSecond(float const* time, float* __restrict re, float* __restrict im) noexcept
    {
        float* __restrict odd = halfTime.data();
        for (std::size_t m = 0; m < n / 2; ++m)
            odd[m] = time[2 * m + 1];
        half.forward(halfTime.data(), oddRe.data(), oddIm.data());

        // X[k] = E[k] + W^k O[k]; past n / 4 the half spectra continue as conjugate mirrors.
        auto const quarter = n / 4;
        float const* __restrict eRe = evenRe.data();
        float const* __restrict eIm = evenIm.data();
        float const* __restrict oRe = oddRe.data();
        float const* __restrict oIm = oddIm.data();
        float const* __restrict wRe = twiddleRe.data();
        float const* __restrict wIm = twiddleIm.data();
        for (std::size_t k = 0; k <= quarter; ++k)
        {
            re[k] = eRe[k] + wRe[k] * oRe[k] - wIm[k] * oIm[k];
            im[k] = eIm[k] + wRe[k] * oIm[k] + wIm[k] * oRe[k];
        }
        for (std::size_t k = quarter + 1; k <= n / 2; ++k)
        {
            auto const j = n / 2 - k;
            re[k] = eRe[j] + wRe[k] * oRe[j] + wIm[k] * oIm[j];
            im[k] = -eIm[j] - wRe[k] * oIm[j] + wIm[k] * oRe[j];
        }
    }

    /** Inverse, first step: splits the spectrum (n / 2 + 1 bins) into its even and odd halves and
        brings back the even samples. */
    void inverseFirst(float const* __restrict re, float const* __restrict im) noexcept
    {
        float* __restrict eRe = evenRe.data();
        float* __restrict eIm = evenIm.data();
        float* __restrict oRe = oddRe.data();
        float* __restrict oIm = oddIm.data();
        float const* __restrict wRe = twiddleRe.data();
        float const* __restrict wIm = twiddleIm.data();
        // E'[k] = X[k] + conj(X[n/2 - k]), O'[k] = (X[k] - conj(X[n/2 - k])) conj(W^k): twice the
        // half spectra, so the unscaled half-size inverse gives n times each half of the signal.
        for (std::size_t k = 0; k <= n / 4; ++k)
        {
            auto const aRe = re[k], aIm = im[k];
            auto const bRe = re[n / 2 - k], bIm = -im[n / 2 - k];
            eRe[k] = aRe + bRe;
            eIm[k] = aIm + bIm;
            auto const dRe = aRe - bRe, dIm = aIm - bIm;
            oRe[k] = dRe * wRe[k] + dIm * wIm[k];
            oIm[k] = dIm * wRe[k] - dRe * wIm[k];
        }
        half.inverse(evenRe.data(), evenIm.data(), evenTime.data());
    }

    /** Inverse, second step: the odd samples, then samples [from, n) of the signal into `time`
        (time[0] is sample `from`; `from` even). */
    void inverseSecond(float* __restrict time, std::size_t from) noexcept
    {
        half.inverse(oddRe.data(), oddIm.data(), oddTime.data());
        float const* __restrict even = evenTime.data();
        float const* __restrict odd = oddTime.data();
        for (std::size_t m = from / 2; m < n / 2; ++m)
        {
            time[2 * m - from] = even[m];
            time[2 * m + 1 - from] = odd[m];
        }
    }

private:
    static std::size_t checkedSize(std::size_t size)
    {
        if (size < 4 || ! std::has_single_bit(size))
            throw std::invalid_argument("HalvedRealFft size must be a power of two, at least 4");
        return size;
    }

    std::size_t n;
    RealFft half;
    AlignedFloats twiddleRe, twiddleIm; // W^k = exp(-2 pi i k / n), k up to n / 2
    AlignedFloats halfTime;
    AlignedFloats evenRe, evenIm, oddRe, oddIm;
    AlignedFloats evenTime, oddTime;
};

} // namespace elem
