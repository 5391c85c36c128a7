#pragma once

#include <atomic>
#include <optional>
#include <type_traits>

namespace elem::nodes
{

/**
    The latest reading an analysis node took on the audio thread, for its next processEvents:
    readings taken since the previous call collapse into the newest one, and a call after no
    reading gets none.

    Threads: put on the audio thread, take on the message thread; both lock-free.
*/
template <typename Reading>
class LatestReading
{
    static_assert(std::is_trivially_copyable_v<Reading> && std::atomic<Reading>::is_always_lock_free);

public:
    void put(Reading reading) noexcept
    {
        latest.store(reading, std::memory_order_relaxed);
        fresh.store(true, std::memory_order_release);
    }

    std::optional<Reading> take() noexcept
    {
        if (! fresh.exchange(false, std::memory_order_acquire))
            return std::nullopt;
        return latest.load(std::memory_order_relaxed);
    }

private:
    std::atomic<Reading> latest {};
    std::atomic<bool> fresh {false};
};

} // namespace elem::nodes
