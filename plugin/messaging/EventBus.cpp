#include "EventBus.h"

namespace revura
{

void EventBus::subscribe (const std::string& topic, Observer observer)
{
    observers[topic].push_back (std::move (observer));
}

void EventBus::publish (const std::string& topic, const std::any& value)
{
    const auto count = observers[topic].size();

    // The vector is looked up again for every observer: an observer may subscribe to the same
    // topic, which can reallocate it. Indices below i are untouched by erasing index i.
    for (auto i = count; i-- > 0;)
    {
        auto& topicObservers = observers[topic];
        if (i >= topicObservers.size())
            continue;

        // Copied so that the observer's own state outlives its erasure from the vector.
        auto observer = topicObservers[i];
        if (observer (value) == ObserverStatus::remove)
        {
            auto& current = observers[topic];
            current.erase (current.begin() + static_cast<std::ptrdiff_t> (i));
        }
    }
}

} // namespace revura
