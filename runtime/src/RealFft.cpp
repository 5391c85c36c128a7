#include "elem/RealFft.h"

#include "elem/FourFloats.h"

#include <dlfcn.h>
#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

namespace elem
{

struct RealFft::Plans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    // Complex transforms of half the size, and exp(-2 pi i k / size) for k up to half the size.
    fftwf_plan halfForward = nullptr;
    fftwf_plan halfInverse = nullptr;
    std::vector<float> twiddleRe, twiddleIm;

    Plans() = default;
    Plans(Plans const&) = delete;
    Plans& operator=(Plans const&) = delete;
    // Destroying a plan is planning too: FFTW's process-wide lock covers it.
    ~Plans()
    {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_destroy_plan(halfForward);
        fftwf_destroy_plan(halfInverse);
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
    // Out of place: some of FFTW's plans in place allocate as they run.
    AlignedFloats work(size);
    auto const half = static_cast<int>(size / 2);
    auto* pairs = reinterpret_cast<fftwf_complex*>(time.data());
    auto* halfBins = reinterpret_cast<fftwf_complex*>(work.data());
    made->halfForward = fftwf_plan_dft_1d(half, pairs, halfBins, FFTW_FORWARD, FFTW_ESTIMATE);
    made->halfInverse = fftwf_plan_dft_1d(half, halfBins, pairs, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (std::size_t k = 0; k <= size / 2; ++k)
    {
        auto const angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
        made->twiddleRe.push_back(static_cast<float>(std::cos(angle)));
        made->twiddleIm.push_back(static_cast<float>(-std::sin(angle)));
    }
    if (made->forward == nullptr || made->inverse == nullptr || made->halfForward == nullptr || made->halfInverse == nullptr)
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

// The samples in pairs, z[m] = x[2m] + i x[2m + 1], have the bins Z[k] = E[k] + i O[k] over half
// the size, E and O those of the even and the odd samples; X[k] = E[k] + W^k O[k], W = exp(-2 pi
// i / size), where E[k] = (Z[k] + conj Z[h - k]) / 2 and O[k] = (Z[k] - conj Z[h - k]) / 2i.
// Both passes go four bins at a time, the bins h - k taken backwards, then one at a time.

void RealFft::forward(float const* time, float* re, float* im, float* work) const noexcept
{
    fftwf_execute_dft(plans->halfForward, reinterpret_cast<fftwf_complex*>(const_cast<float*>(time)), reinterpret_cast<fftwf_complex*>(work));
    auto const h = n / 2;
    float const* z = work;
    float const* wRe = plans->twiddleRe.data();
    float const* wIm = plans->twiddleIm.data();
    auto const part = [](auto aRe, auto aIm, auto bRe, auto bIm, auto c, auto s) {
        auto const eRe = (aRe + bRe) * 0.5f, eIm = (aIm - bIm) * 0.5f;
        auto const oRe = (aIm + bIm) * 0.5f, oIm = (bRe - aRe) * 0.5f;
        return std::pair {eRe + (c * oRe - s * oIm), eIm + (c * oIm + s * oRe)};
    };
    re[0] = z[0] + z[1];
    im[0] = 0.0f;
    re[h] = z[0] - z[1];
    im[h] = 0.0f;
    std::size_t k = 1;
    for (; k + 4 <= h; k += 4)
    {
        auto const a0 = loadFour(z + 2 * k), a1 = loadFour(z + 2 * k + 4);
        auto const b0 = loadFour(z + 2 * (h - k - 3)), b1 = loadFour(z + 2 * (h - k - 3) + 4);
        auto const [xRe, xIm] = part(__builtin_shufflevector(a0, a1, 0, 2, 4, 6), __builtin_shufflevector(a0, a1, 1, 3, 5, 7),
                                     __builtin_shufflevector(b0, b1, 6, 4, 2, 0), __builtin_shufflevector(b0, b1, 7, 5, 3, 1),
                                     loadFour(wRe + k), loadFour(wIm + k));
        storeFour(re + k, xRe);
        storeFour(im + k, xIm);
    }
    for (; k < h; ++k)
        std::tie(re[k], im[k]) = part(z[2 * k], z[2 * k + 1], z[2 * (h - k)], z[2 * (h - k) + 1], wRe[k], wIm[k]);
}

void RealFft::inverse(float const* re, float const* im, float* time, float* work) const noexcept
{
    // Z[k] = (X[k] + conj X[h - k]) + i W^-k (X[k] - conj X[h - k]): size times the pairs' bins.
    auto const h = n / 2;
    float* z = work;
    float const* wRe = plans->twiddleRe.data();
    float const* wIm = plans->twiddleIm.data();
    auto const join = [](auto xRe, auto xIm, auto yRe, auto yIm, auto c, auto s) {
        auto const eRe = xRe + yRe, eIm = xIm - yIm;
        auto const dRe = xRe - yRe, dIm = xIm + yIm;
        auto const oRe = c * dRe + s * dIm, oIm = c * dIm - s * dRe;
        return std::pair {eRe - oIm, eIm + oRe};
    };
    std::tie(z[0], z[1]) = join(re[0], 0.0f, re[h], 0.0f, 1.0f, 0.0f);
    std::size_t k = 1;
    for (; k + 4 <= h; k += 4)
    {
        auto const yRe = loadFour(re + h - k - 3), yIm = loadFour(im + h - k - 3);
        auto const [zRe, zIm] = join(loadFour(re + k), loadFour(im + k), __builtin_shufflevector(yRe, yRe, 3, 2, 1, 0),
                                     __builtin_shufflevector(yIm, yIm, 3, 2, 1, 0), loadFour(wRe + k), loadFour(wIm + k));
        storeFour(z + 2 * k, __builtin_shufflevector(zRe, zIm, 0, 4, 1, 5));
        storeFour(z + 2 * k + 4, __builtin_shufflevector(zRe, zIm, 2, 6, 3, 7));
    }
    for (; k < h; ++k)
        std::tie(z[2 * k], z[2 * k + 1]) = join(re[k], im[k], re[h - k], im[h - k], wRe[k], wIm[k]);
    fftwf_execute_dft(plans->halfInverse, reinterpret_cast<fftwf_complex*>(z), reinterpret_cast<fftwf_complex*>(time));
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
