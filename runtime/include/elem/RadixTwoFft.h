#pragma once

#include <complex>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

namespace elem
{

/**
    An in-place complex FFT of one power-of-two size, in float or double precision.

    The constructor builds the twiddle and bit-reversal tables (allocating); transform()
    allocates nothing and only reads the tables, so an owner prepares the object on the message
    thread and may then run it on the audio thread, or on any one thread at a time.

    The twiddles are computed in double precision whatever the sample type, so a double
    transform keeps the accuracy that near-silent bins of a spectrum need.

    @code
    elem::RadixTwoFft<double> fft(1024);
    std::vector<std::complex<double>> data(1024); // filled with a frame of samples
    fft.transform(data.data(), false);            // data now holds the spectrum
    @endcode
*/
template <typename Sample>
class RadixTwoFft
{
public:
    using Complex = std::complex<Sample>;

    /** Throws std::invalid_argument unless sizeToUse is a power of two, at least 2. */
    explicit RadixTwoFft(std::size_t sizeToUse) : n(sizeToUse)
    {
        if (n < 2 || (n & (n - 1)) != 0)
            throw std::invalid_argument("RadixTwoFft size must be a power of two, at least 2");
        twiddles.reserve(n / 2);
        for (std::size_t k = 0; k < n / 2; ++k)
        {
            auto const w = std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
            twiddles.emplace_back(static_cast<Sample>(w.real()), static_cast<Sample>(w.imag()));
        }
        std::size_t bits = 0;
        while ((std::size_t {1} << bits) < n)
            ++bits;
        reversed.resize(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            std::size_t r = 0;
            for (std::size_t b = 0; b < bits; ++b)
                r |= ((i >> b) & 1u) << (bits - 1 - b);
            reversed[i] = r;
        }
    }

    std::size_t size() const noexcept { return n; }

    /** Forward (e^-i) or unscaled inverse (e^+i) transform of size() values, in place. */
    void transform(Complex* data, bool inverse) const noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
            if (i < reversed[i])
                std::swap(data[i], data[reversed[i]]);
        for (std::size_t half = 1; half < n; half *= 2)
        {
            auto const stride = n / (2 * half);
            for (std::size_t start = 0; start < n; start += 2 * half)
                for (std::size_t k = 0; k < half; ++k)
                {
                    auto w = twiddles[k * stride];
                    if (inverse)
                        w = std::conj(w);
                    auto const odd = w * data[start + k + half];
                    data[start + k + half] = data[start + k] - odd;
                    data[start + k] += odd;
                }
        }
    }

private:
    std::size_t n;
    std::vector<Complex> twiddles;
    std::vector<std::size_t> reversed;
};

} // namespace elem
