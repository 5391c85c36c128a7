#include "elem/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace elem
{

struct RealFft::Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

/** FFTW's planner is process-wide state that only one thread may use at a time, and one libfftw3f
    serves every module of the process: both of our plug-ins, each with its own copy of this code,
    and anyone else's. A lock of this module's own would keep out only this module's planning, so
    FFTW is made to take its own process-wide lock around every planning (and plan destroying) call,
    whoever makes it. The plans it returns may then be executed concurrently on other arrays. */
RealFft::Plans* RealFft::plansFor(std::size_t size)
{
    static std::mutex cacheLock;
    // Never destroyed: runtimes on other threads may still execute plans while statics go.
    static auto* cache = new std::map<std::size_t, Plans*>();

    std::lock_guard const lock(cacheLock);
    if (auto const found = cache->find(size); found != cache->end())
        return found->second;

    // Installs FFTW's lock the first time in the process (safely, when other modules race to do
    // the same); does nothing after that.
    fftwf_make_planner_thread_safe();
    AlignedFloats time(size), re(size / 2 + 1), im(size / 2 + 1);
    fftwf_iodim dimension {static_cast<int>(size), 1, 1};
    auto made = std::make_unique<Plans>();
    made->forward = fftwf_plan_guru_split_dft_r2c(1, &dimension, 0, nullptr, time.data(), re.data(), im.data(), FFTW_ESTIMATE);
    made->inverse = fftwf_plan_guru_split_dft_c2r(1, &dimension, 0, nullptr, re.data(), im.data(), time.data(), FFTW_ESTIMATE);
    if (made->forward == nullptr || made->inverse == nullptr)
        throw std::runtime_error("FFTW could not plan a real transform");
    return cache->emplace(size, made.release()).first->second;
}

RealFft::RealFft(std::size_t size) : n(size)
{
    // A plan is made on arrays of its own and run on the caller's, whose real and imaginary parts
    // lie apart by another distance. FFTW allows that only as far as its plans for the sizes do
    // not depend on it: its plans for other sizes write outside the arrays.
    if (! std::has_single_bit(n) || n < 2)
        throw std::invalid_argument("RealFft size must be a power of two, at least 2");
    plans = plansFor(n);
}

void RealFft::forward(float const* time, float* re, float* im) const noexcept
{
    fftwf_execute_split_dft_r2c(plans->forward, const_cast<float*>(time), re, im);
}

void RealFft::inverse(float* re, float* im, float* time) const noexcept
{
    fftwf_execute_split_dft_c2r(plans->inverse, re, im, time);
}

AlignedFloats::AlignedFloats(std::size_t countToUse) : count(countToUse)
{
    auto const bytes = ((count * sizeof(float) + RealFft::alignment - 1) / RealFft::alignment) * RealFft::alignment;
    auto* memory = static_cast<float*>(std::aligned_alloc(RealFft::alignment, bytes == 0 ? RealFft::alignment : bytes));
    if (memory == nullptr)
        throw std::bad_alloc();
    std::fill(memory, memory + bytes / sizeof(float), 0.0f);
    storage.reset(memory);
}

void AlignedFloats::Free::operator()(float* p) const noexcept
{
    std::free(p);
}

} // namespace elem
