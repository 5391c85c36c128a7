#include "ProcessStats.h"

#include <fstream>
#include <string>

namespace revura::host
{
namespace
{
constexpr int warmUpIterations = 5;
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
        std::getline (status, key);
    }
    return stats;
}

nlohmann::json ProcessStats::toJson() const
{
    return { { "residentKb", residentKb }, { "threads", threads } };
}

nlohmann::json measureRepeatedRuns (int iterations, const std::function<void()>& body)
{
    const auto before = ProcessStats::now();
    auto warmedUp = before;
    for (int i = 0; i < iterations; ++i)
    {
        body();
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
