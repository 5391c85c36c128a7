/*
 * Wraps each posted call with a weak copy of the owner's alive flag, so calls posted before
 * invalidate or destruction do nothing when they run.
 */
#include "SafeCallAsync.h"

#include <juce_events/juce_events.h>

namespace revura
{
namespace
{
struct GuardedCall
{
    std::function<void()> function;
    std::weak_ptr<bool> owner;

    void operator()() const
    {
        // Fails once invalidate has dropped the only owning reference to the flag.
        if (owner.lock() != nullptr)
            function();
    }
};
} // namespace

SafeCallAsync::SafeCallAsync()
    : alive (std::make_shared<bool> (true))
{
}

bool SafeCallAsync::callAsync (std::function<void()> function) const
{
    std::weak_ptr<bool> owner;
    {
        const std::scoped_lock lock (aliveMutex);
        owner = alive;
    }
    return juce::MessageManager::callAsync (GuardedCall { std::move (function), std::move (owner) });
}

bool SafeCallAsync::callNowOrAsync (std::function<void()> function) const
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        function();
        return true;
    }
    return callAsync (std::move (function));
}

void SafeCallAsync::invalidate()
{
    // Declared before the lock, so the flag is freed only after the lock is released.
    std::shared_ptr<bool> dropped;
    const std::scoped_lock lock (aliveMutex);
    dropped.swap (alive);
}

} // namespace revura
