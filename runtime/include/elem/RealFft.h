#pragma once

#include <cstddef>
#include <memory>

namespace elem
{

/**
    A real-input FFT of one size over FFTW (single precision), with the spectrum kept as split
    real and imaginary arrays so that spectral products vectorise as plain float arithmetic.

    The constructor finds or makes the FFTW plans for its size (allocating, under FFTW's own
    planner lock, which every module of the process shares, because the planner is not
    thread-safe); forward() and inverse() allocate nothing and
    take no lock, so an owner prepares the object on the message thread and runs it on the audio
    thread. Plans are made once per size and shared by every RealFft of that size in the module;
    they are destroyed when the module is unloaded, or later with the last RealFft still holding
    them.

    Every array passed in must start on an `alignment`-byte boundary (see AlignedFloats): FFTW
    runs a plan with SIMD only on arrays aligned as the ones it was planned with.

    @code
    elem::RealFft fft(1024);
    elem::AlignedFloats time(1024), re(fft.numBins()), im(fft.numBins());
    fft.forward(time.data(), re.data(), im.data());
    fft.inverse(re.data(), im.data(), time.data()); // time is now 1024 times the input
    @endcode
*/
class RealFft
{
public:
    static constexpr std::size_t alignment = 64;

    /** Throws std::invalid_argument for a size that is not a power of two from 2 on. */
    explicit RealFft(std::size_t size);

    std::size_t size() const noexcept { return n; }

    /** size / 2 + 1: the bins of a real signal's spectrum, DC and Nyquist included. */
    std::size_t numBins() const noexcept { return n / 2 + 1; }

    /** `size` samples to numBins() bins. */
    void forward(float const* time, float* re, float* im) const noexcept;

    /** numBins() bins to `size` samples, unscaled (size times the signal). May overwrite re and im. */
    void inverse(float* re, float* im, float* time) const noexcept;

    /** As forward(), by one complex transform of half the size over the samples taken in pairs
        and a pass that parts its bins: about twice as fast (FFTW's estimated plans for real
        transforms on split arrays copy through buffers of their own). work: size() floats,
        overwritten. */
    void forward(float const* time, float* re, float* im, float* work) const noexcept;

    /** As inverse() (the imaginary parts of the first and last bins taken for 0), the same way.
        work: size() floats, overwritten. */
    void inverse(float const* re, float const* im, float* time, float* work) const noexcept;

private:
    struct Plans;
    static std::shared_ptr<Plans const> plansFor(std::size_t size);

    std::size_t n;
    std::shared_ptr<Plans const> plans;
};

/** A zeroed float array starting on a RealFft::alignment boundary. Allocates on construction only. */
class AlignedFloats
{
public:
    AlignedFloats() = default;
    explicit AlignedFloats(std::size_t count);

    float* data() noexcept { return storage.get(); }
    float const* data() const noexcept { return storage.get(); }
    std::size_t size() const noexcept { return count; }
    float& operator[](std::size_t i) noexcept { return storage[i]; }
    float operator[](std::size_t i) const noexcept { return storage[i]; }

private:
    struct Free
    {
        void operator()(float* p) const noexcept;
    };
    std::unique_ptr<float[], Free> storage;
    std::size_t count = 0;
};

} // namespace elem
