/*
 * Samples the process's resident memory and thread count from /proc/self/status and its live heap
 * from the allocator. It also measures how these change across repeated runs of a callback.
 * measureRepeatedRuns takes one sample before the first run, one right after the fifth run and one
 * after the last, so growth after warm-up can be told apart from one-off allocations. In
 * AddressSanitizer builds the heap figure comes from the sanitizer's allocator count instead of
 * glibc's mallinfo2.
 */
#include "ProcessStats.h"

#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace revura::host
{
namespace
{
constexpr int warmUpIterations = 5;

std::int64_t heapInUseKb()
{
#if defined(__SANITIZE_ADDRESS__)
    const auto bytes = __sanitizer_get_current_allocated_bytes();
#else
    const auto info = ::mallinfo2();
    const auto bytes = info.uordblks + info.hblkhd;
#endif
    return static_cast<std::int64_t> (bytes / 1024);
}
} // namespace

ProcessStats ProcessStats::now()
{
    ProcessStats stats;
    std::ifstream status ("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmRSS:")
            status >> stats.residentKb;
        else if (key == "Threads:")
            status >> stats.threads;
        // Discards the rest of the line, so the next read starts at the next key.
        std::getline (status, key);
    }
    stats.heapKb = heapInUseKb();
    return stats;
}

nlohmann::json ProcessStats::toJson() const
{
    return { { "residentKb", residentKb }, { "heapKb", heapKb }, { "threads", threads } };
}

nlohmann::json measureRepeatedRuns (int iterations, const std::function<void()>& body)
{
    const auto before = ProcessStats::now();
    auto warmedUp = before;
    for (int i = 0; i < iterations; ++i)
    {
        body();
        // When iterations is below five this never fires, and afterWarmUp stays equal to before.
        if (i + 1 == warmUpIterations)
            warmedUp = ProcessStats::now();
    }

    return { { "iterations", iterations },
             { "warmUpIterations", warmUpIterations },
             { "before", before.toJson() },
             { "afterWarmUp", warmedUp.toJson() },
             { "after", ProcessStats::now().toJson() } };
}

} // namespace revura::host
