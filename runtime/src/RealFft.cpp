#include "elem/RealFft.h"

#include <fftw3.h>

#include <algorithm>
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

/** FFTW's planner is process-wide state that only one thread may use at a time; the plans it
    returns may then be executed concurrently on other arrays. */
RealFft::Plans* RealFft::plansFor(std::size_t size)
{
    static std::mutex plannerLock;
    // Never destroyed: runtimes on other threads may still execute plans while statics go.
    static auto* cache = new std::map<std::size_t, Plans*>();

    std::lock_guard const lock(plannerLock);
    if (auto const found = cache->find(size); found != cache->end())
        return found->second;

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
    if (n < 2 || n % 2 != 0)
        throw std::invalid_argument("RealFft size must be even and at least 2");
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
