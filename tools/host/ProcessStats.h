#pragma once

#include <cstdint>

namespace revura::host
{

/** What the kernel reports about this process: resident memory and live threads. */
struct ProcessStats
{
    std::int64_t residentKb = 0;
    std::int64_t threads = 0;

    static ProcessStats now();
};

} // namespace revura::host
