#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>

namespace revura::host
{

/** What the kernel reports about this process (resident memory and live threads) and what its
    allocator holds for live allocations. In an AddressSanitizer build resident memory also holds
    freed blocks in quarantine and the shadow of unloaded modules, so there only the heap in use
    tells whether memory grows.
*/
struct ProcessStats
{
    std::int64_t residentKb = 0;
    std::int64_t heapKb = 0;
    std::int64_t threads = 0;

    static ProcessStats now();
    nlohmann::json toJson() const;
};

/** Runs the body the given number of times and reports the process's stats before the first
    run, after a short warm-up (when one-off allocations have settled) and after the last run,
    as the members "warmUpIterations", "before", "afterWarmUp" and "after".
*/
nlohmann::json measureRepeatedRuns (int iterations, const std::function<void()>& body);

} // namespace revura::host
