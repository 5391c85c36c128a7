#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace revura
{

/** The samples of audio resources one plug-in instance may hold at once, loaded for the page
    and decoded for its renders together: 1 GiB of float samples, far beyond what a real page
    holds (two channels of 25 minutes at 44.1 kHz take half of it), far below what would
    exhaust the host's memory. */
inline constexpr std::size_t audioResourceBudgetBytes = std::size_t { 1 } << 30;

/** Counts the bytes of samples held against a budget. A share is taken before the samples are
    allocated and given back when they are freed, so the count follows what is really held.

    Threads: any; shares may be released on any thread (a lock-free subtraction) and may outlive
    the budget.
*/
class AudioResourceBudget
{
public:
    /** Bytes held against a budget, given back at destruction. */
    class Share
    {
    public:
        Share() = default;
        Share (Share&& other) noexcept;
        Share& operator= (Share&& other) noexcept;
        ~Share();

        std::size_t bytes() const noexcept { return size; }

    private:
        friend class AudioResourceBudget;
        Share (std::shared_ptr<std::atomic<std::size_t>> used, std::size_t bytes) noexcept;
        void release() noexcept;

        std::shared_ptr<std::atomic<std::size_t>> used;
        std::size_t size = 0;
    };

    explicit AudioResourceBudget (std::size_t limitBytes = audioResourceBudgetBytes);

    /** A share of `bytes`, or nothing when the budget cannot hold them besides what it holds. */
    std::optional<Share> reserve (std::size_t bytes);

    std::size_t bytesInUse() const noexcept { return used->load (std::memory_order_acquire); }
    std::size_t limit() const noexcept { return limitBytes; }

    /** The page's reply for a sound the budget cannot hold. */
    std::string refusal() const;

private:
    std::size_t limitBytes;
    std::shared_ptr<std::atomic<std::size_t>> used = std::make_shared<std::atomic<std::size_t>> (0);
};

} // namespace revura
