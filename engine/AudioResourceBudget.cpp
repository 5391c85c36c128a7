/*
 * Counts bytes of samples against a fixed limit in a shared atomic counter. reserve adds to the
 * counter with a compare-exchange loop and returns a Share that subtracts the same amount when it
 * is released, move-assigned over or destroyed. The counter is held by shared_ptr, so a Share
 * keeps it alive after the budget is gone.
 */
#include "AudioResourceBudget.h"

#include <utility>

namespace revura
{

AudioResourceBudget::Share::Share (std::shared_ptr<std::atomic<std::size_t>> usedIn, std::size_t bytes) noexcept
    : used (std::move (usedIn)),
      size (bytes)
{
}

// The source is left with size 0 and no counter, so only one of the two Shares subtracts.
AudioResourceBudget::Share::Share (Share&& other) noexcept
    : used (std::move (other.used)),
      size (std::exchange (other.size, 0))
{
}

AudioResourceBudget::Share& AudioResourceBudget::Share::operator= (Share&& other) noexcept
{
    if (this != &other)
    {
        // The target's own bytes are given back first so they are not lost when it takes over the
        // other's share.
        release();
        used = std::move (other.used);
        size = std::exchange (other.size, 0);
    }
    return *this;
}

AudioResourceBudget::Share::~Share()
{
    release();
}

void AudioResourceBudget::Share::release() noexcept
{
    if (used != nullptr)
        used->fetch_sub (size, std::memory_order_acq_rel);
    used.reset();
    size = 0;
}

AudioResourceBudget::AudioResourceBudget (std::size_t limitIn) : limitBytes (limitIn) {}

std::optional<AudioResourceBudget::Share> AudioResourceBudget::reserve (std::size_t bytes)
{
    auto held = used->load (std::memory_order_acquire);
    do
    {
        // This is written as held > limit - bytes rather than held + bytes > limit so nothing
        // overflows, and the first test keeps limit - bytes from wrapping. With limit 1024, held
        // 1000 and bytes 100: 1000 > 924, so the request is refused.
        if (bytes > limitBytes || held > limitBytes - bytes)
            return std::nullopt;
    } while (! used->compare_exchange_weak (held, held + bytes, std::memory_order_acq_rel, std::memory_order_acquire));
    return Share (used, bytes);
}

std::string AudioResourceBudget::refusal() const
{
    constexpr std::size_t gibibyte = std::size_t { 1 } << 30;
    // A 1 << 30 limit gives "1 GiB"; a 1610612736 limit gives "1536 MiB". Any part below a MiB is
    // truncated.
    const auto amount = limitBytes % gibibyte == 0 ? std::to_string (limitBytes / gibibyte) + " GiB" : std::to_string (limitBytes >> 20) + " MiB";
    return "Audio resources over this instance's budget of " + amount + " of samples";
}

} // namespace revura
