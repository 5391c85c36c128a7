#include "HostRunner.h"

#include <gtest/gtest.h>

namespace revura::test
{
namespace
{
// Growth allowed between the end of the warm-up and the end of the run: far below what one
// leaked instance per iteration (thread pool, buffers, logger) would add over 45 iterations.
// Both sides are measured after the warm-up, when threads and caches that JUCE's hosting side
// makes once have come into being.
constexpr std::int64_t allowedGrowthKb = 4096;

std::int64_t growthKb (const nlohmann::json& report, const char* measure)
{
    return report["after"][measure].get<std::int64_t>() - report["afterWarmUp"][measure].get<std::int64_t>();
}

void expectNothingLeaked (const nlohmann::json& report)
{
    EXPECT_EQ (report["iterations"], 50);
    EXPECT_LE (report["after"]["threads"], report["afterWarmUp"]["threads"]) << report.dump();
    EXPECT_LT (growthKb (report, "heapKb"), allowedGrowthKb) << report.dump();
#if ! defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer resident memory grows by freed blocks held in quarantine and by the
    // shadow of each unloaded module; the heap in use above stands for it there.
    EXPECT_LT (growthKb (report, "residentKb"), allowedGrowthKb) << report.dump();
#endif
}

class BundleLifecycle : public ::testing::TestWithParam<std::string> {};

TEST_P (BundleLifecycle, opens_and_closes_fifty_instances_without_leaking_threads_or_memory)
{
    const HostRunner host;
    const auto run = host.run ({ "cycle", bundlePath (GetParam()), "50" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    expectNothingLeaked (run.onlyEventNamed ("cycled"));
}

TEST_P (BundleLifecycle, loads_and_unloads_its_module_fifty_times_without_leaking)
{
    const HostRunner host;
    const auto run = host.run ({ "reload", bundlePath (GetParam()), "50" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto reloaded = run.onlyEventNamed ("reloaded");

    EXPECT_EQ (reloaded["componentsRun"], 50);
    EXPECT_EQ (reloaded["unloads"], 50);
    expectNothingLeaked (reloaded);
}

INSTANTIATE_TEST_SUITE_P (Bundles, BundleLifecycle, ::testing::Values (dedivu, listener),
    [] (const auto& test) { return std::string (test.param == dedivu ? "Dedivu" : "Listener"); });
} // namespace
} // namespace revura::test
