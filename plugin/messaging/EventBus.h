#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace revura
{

/** The per-instance bus on which the parts of one plug-in instance publish to each other.

    Observers subscribe to a topic; publish calls them from the most recently subscribed to the
    first, and an observer that answers ObserverStatus::remove is erased after its call. An
    observer subscribed during a publish is not called by that publish.

    @code
    bus.subscribe ("javascript-eval-requested", [] (const std::any& value) {
        evaluate (std::any_cast<std::string> (value));
        return EventBus::ObserverStatus::keep;
    });
    bus.publish ("javascript-eval-requested", std::string ("..."));
    @endcode

    Threads: message thread only; there is no lock.
*/
class EventBus
{
public:
    enum class ObserverStatus : int
    {
        keep = 0,
        remove = 1
    };

    using Observer = std::function<ObserverStatus (const std::any&)>;

    EventBus() = default;
    EventBus (const EventBus&) = delete;
    EventBus& operator= (const EventBus&) = delete;

    void subscribe (const std::string& topic, Observer observer);

    /** Calls the topic's observers, newest first; exceptions of an observer pass to the caller. */
    void publish (const std::string& topic, const std::any& value);

private:
    std::map<std::string, std::vector<Observer>> observers;
};

} // namespace revura
