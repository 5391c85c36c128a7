#include "MessageBus.h"

namespace revura
{
namespace
{
std::mutex sharedBusMutex;
std::weak_ptr<MessageBus> sharedBus;
} // namespace

std::shared_ptr<MessageBus> MessageBus::getShared()
{
    const std::lock_guard lock (sharedBusMutex);

    // Once the last holder is gone the lock fails, and a new bus with an empty queue replaces the
    // old one.
    if (auto live = sharedBus.lock())
        return live;

    auto bus = std::make_shared<MessageBus>();
    sharedBus = bus;
    return bus;
}

void MessageBus::post (std::any message)
{
    const std::lock_guard lock (mutex);
    messages.push_back (std::move (message));
}

void MessageBus::process (const Handler& handler)
{
    const std::lock_guard lock (mutex);

    for (auto it = messages.begin(); it != messages.end();)
    {
        // erase returns the next element, so the walk goes on without skipping anything.
        if (handler (*it))
            it = messages.erase (it);
        else
            ++it;
    }
}

} // namespace revura
