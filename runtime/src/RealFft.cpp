#include "elem/RealFft.h"

#include <dlfcn.h>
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
    fftwf_plan forwardInterleaved = nullptr;
    fftwf_plan inverseInterleaved = nullptr;

    Plans() = default;
    Plans(Plans const&) = delete;
    Plans& operator=(Plans const&) = delete;
    // Destroying a plan is planning too: FFTW's process-wide lock covers it.
    ~Plans()
    {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_destroy_plan(forwardInterleaved);
        fftwf_destroy_plan(inverseInterleaved);
    }
};

namespace
{
/** Makes FFTW take its own process-wide lock around every planning and plan-destroying call,
    whoever makes it (the first call in the process installs it, safely when other modules race
    to do the same; later calls do nothing). The lock lives in libfftw3f_threads, which this
    module may be the one to have brought into the process: it is kept loaded for good, or FFTW
    would call into it after this module is unloaded, for anyone else still planning. */
void makePlannerThreadSafe()
{
    [[maybe_unused]] static bool const kept = [] {
        fftwf_make_planner_thread_safe();
        Dl_info library {};
        return ::dladdr(reinterpret_cast<void*>(&fftwf_make_planner_thread_safe), &library) != 0 && library.dli_fname != nullptr
            && ::dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
}
} // namespace

/** FFTW's planner is process-wide state that only one thread may use at a time, and one libfftw3f
    serves every module of the process: both of our plug-ins, each with its own copy of this code,
    and anyone else's. A lock of this module's own would keep out only this module's planning, so
    FFTW's own process-wide lock is taken around every planning. The plans it returns may then be
    executed concurrently on other arrays.

    The cache is this module's and goes with it: when the module is unloaded (or the process
    ends) its plans are destroyed, except those a RealFft still holds, which go with their last
    holder. A runtime still running transforms on another thread while the statics go (at the
    process's end) thus keeps its plans. */
std::shared_ptr<RealFft::Plans const> RealFft::plansFor(std::size_t size)
{
    static std::mutex cacheLock;
    static std::map<std::size_t, std::shared_ptr<Plans const>> cache;

    std::lock_guard const lock(cacheLock);
    if (auto const found = cache.find(size); found != cache.end())
        return found->second;

    makePlannerThreadSafe();
    AlignedFloats time(size), re(size / 2 + 1), im(size / 2 + 1);
    fftwf_iodim dimension {static_cast<int>(size), 1, 1};
    auto made = std::make_shared<Plans>();
    made->forward = fftwf_plan_guru_split_dft_r2c(1, &dimension, 0, nullptr, time.data(), re.data(), im.data(), FFTW_ESTIMATE);
    made->inverse = fftwf_plan_guru_split_dft_c2r(1, &dimension, 0, nullptr, re.data(), im.data(), time.data(), FFTW_ESTIMATE);
    // Out of place: FFTW's in-place inverse allocates as it runs.
    AlignedFloats interleaved(size + 2);
    auto* bins = reinterpret_cast<fftwf_complex*>(interleaved.data());
    made->forwardInterleaved = fftwf_plan_dft_r2c_1d(static_cast<int>(size), time.data(), bins, FFTW_ESTIMATE);
    made->inverseInterleaved = fftwf_plan_dft_c2r_1d(static_cast<int>(size), bins, time.data(), FFTW_ESTIMATE);
    if (made->forward == nullptr || made->inverse == nullptr || made->forwardInterleaved == nullptr || made->inverseInterleaved == nullptr)
        throw std::runtime_error("FFTW could not plan a real transform");
    return cache.emplace(size, std::move(made)).first->second;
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

void RealFft::forwardInterleaved(float const* time, float* bins) const noexcept
{
    fftwf_execute_dft_r2c(plans->forwardInterleaved, const_cast<float*>(time), reinterpret_cast<fftwf_complex*>(bins));
}

void RealFft::inverseInterleaved(float* bins, float* time) const noexcept
{
    fftwf_execute_dft_c2r(plans->inverseInterleaved, reinterpret_cast<fftwf_complex*>(bins), time);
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
