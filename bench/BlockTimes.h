#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace elem::bench
{

/**
    The time of each rendered block, for the spread between typical and slowest blocks (work done
    in bursts shows here, not in the mean). Reports the median block and the slowest block
    relative to it: per position in a cycle of 64 blocks (every convolution stage's and every
    stretcher hop's period divides it), the median over cycles, so a structural spike shows and a
    preempted block does not.
*/
class BlockTimes
{
public:
    using Clock = std::chrono::steady_clock;

    BlockTimes() { times.reserve(1u << 16); }

    template <typename Render>
    void time(Render&& render)
    {
        auto const start = Clock::now();
        render();
        if (times.size() < times.capacity())
            times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }

    static double medianOf(std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        auto const middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), middle, values.end());
        return *middle;
    }

    double median() const { return medianOf(times); }

    /** The slowest position's median over the median block. */
    double slowestRelative() const
    {
        constexpr std::size_t cycle = 64;
        double slowest = 0.0;
        for (std::size_t position = 0; position < cycle && times.size() >= 4 * cycle; ++position)
        {
            std::vector<double> atPosition;
            for (std::size_t i = position; i < times.size(); i += cycle)
                atPosition.push_back(times[i]);
            slowest = std::max(slowest, medianOf(std::move(atPosition)));
        }
        auto const typical = median();
        return typical > 0.0 ? slowest / typical : 0.0;
    }

    /** median_block_ns and slowest_block_x. */
    void report(benchmark::State& state) const
    {
        state.counters["median_block_ns"] = median();
        if (auto const slowest = slowestRelative(); slowest > 0.0)
            state.counters["slowest_block_x"] = slowest;
    }

private:
    std::vector<double> times;
};

} // namespace elem::bench
