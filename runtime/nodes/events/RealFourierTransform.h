#pragma once

#include <fftw3.h>

#include <complex>
#include <cstddef>
#include <mutex>
#include <stdexcept>

namespace elem::nodes
{

/**
    An unnormalised forward real FFT of a fixed size (FFTW) with its own
    input and output buffers; owns the plan and the buffers. It computes in double precision:
    single precision leaves errors near 1e-6 in the bins far from a signal's peaks.

    FFTW's planner is not thread-safe, so plans are made and destroyed under one process-wide
    mutex (offline renders on worker threads make plans while the engine's message thread
    does). Running a plan on its own buffers is safe from any one thread at a time.
*/
class RealFourierTransform
{
public:
    explicit RealFourierTransform(std::size_t sizeToUse) : size(sizeToUse)
    {
        std::lock_guard lock(plannerMutex());
        input = fftw_alloc_real(size);
        output = fftw_alloc_complex(size / 2 + 1);
        if (input != nullptr && output != nullptr)
            plan = fftw_plan_dft_r2c_1d(static_cast<int>(size), input, output, FFTW_ESTIMATE);
        if (plan == nullptr)
        {
            release();
            throw std::bad_alloc();
        }
    }

    ~RealFourierTransform()
    {
        std::lock_guard lock(plannerMutex());
        release();
    }

    RealFourierTransform(RealFourierTransform const&) = delete;
    RealFourierTransform& operator=(RealFourierTransform const&) = delete;

    std::size_t getSize() const noexcept { return size; }

    /** The size input samples the next perform() transforms. */
    double* in() noexcept { return input; }

    /** Bins 0 .. size / 2 of the last perform(), as {real, imaginary} pairs. */
    fftw_complex const* out() const noexcept { return output; }

    void perform() noexcept { fftw_execute(plan); }

private:
    static std::mutex& plannerMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    void release() noexcept
    {
        if (plan != nullptr)
            fftw_destroy_plan(plan);
        fftw_free(input);
        fftw_free(output);
        plan = nullptr;
        input = nullptr;
        output = nullptr;
    }

    std::size_t size;
    double* input = nullptr;
    fftw_complex* output = nullptr;
    fftw_plan plan = nullptr;
};

} // namespace elem::nodes
