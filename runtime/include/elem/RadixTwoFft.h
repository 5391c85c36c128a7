#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace elem::nodes
{

/**
    An in-place complex FFT for one power-of-two size. The tables are built at construction
    (allocating); transform() allocates nothing, so a node prepares the object on the message
    thread and runs it on the audio thread.
*/
class RadixTwoFft
{
public:
    /** size must be a power of two, at least 2. */
    explicit RadixTwoFft(std::size_t sizeToUse) : n(sizeToUse), twiddles(sizeToUse / 2), reversed(sizeToUse)
    {
        for (std::size_t k = 0; k < n / 2; ++k)
            twiddles[k] = std::polar(1.0f, static_cast<float>(-2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n)));
        std::size_t bits = 0;
        while ((std::size_t {1} << bits) < n)
            ++bits;
        for (std::size_t i = 0; i < n; ++i)
        {
            std::size_t r = 0;
            for (std::size_t b = 0; b < bits; ++b)
                r |= ((i >> b) & 1u) << (bits - 1 - b);
            reversed[i] = r;
        }
    }

    std::size_t size() const noexcept { return n; }

    /** Forward (e^-i) or unscaled inverse (e^+i) transform of size() values. */
    void transform(std::complex<float>* data, bool inverse) const noexcept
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
    std::vector<std::complex<float>> twiddles;
    std::vector<std::size_t> reversed;
};

} // namespace elem::nodes
