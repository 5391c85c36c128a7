#pragma once

#include <atomic>
#include <cstddef>

namespace elem
{

/**
    The frames a runtime's delay lines may take together (RuntimeLimits::maxDelayLineFrames).
    A line reserves its frames before it is allocated and gives them back when it is freed.

    Threads: reserve and release on the message thread (lines are made there, and freed there
    or when their node is destroyed, never on the audio thread); atomic all the same, as a line
    may outlive a graph rebuild.
*/
class FrameBudget
{
public:
    void setLimit(std::size_t frames) noexcept { limit = frames; }

    /** False, reserving nothing, when `frames` more would go beyond the limit. */
    bool reserve(std::size_t frames) noexcept
    {
        auto used = inUse.load();
        do
        {
            if (frames > limit || used > limit - frames)
                return false;
        } while (! inUse.compare_exchange_weak(used, used + frames));
        return true;
    }

    void release(std::size_t frames) noexcept { inUse.fetch_sub(frames); }

    std::size_t used() const noexcept { return inUse.load(); }

private:
    std::size_t limit = 0;
    std::atomic<std::size_t> inUse {0};
};

} // namespace elem
