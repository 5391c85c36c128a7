#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace revura::bindings
{

/** The plug-ins' error reporter: it keeps the error events the page reports, with no
    destination configured, so nothing leaves the machine. Each event is also logged.

    The number of kept events is bounded; the oldest go first.

    Threads: any; captures and reads take the reporter's lock.
*/
class ErrorReporter
{
public:
    struct Event
    {
        std::string level;
        std::string logger;
        std::string message;
    };

    static constexpr std::size_t maximumKeptEvents = 100;

    /** The process's reporter. */
    static ErrorReporter& get();

    /** Logs the message at error level and keeps an error event of it under the logger's name. */
    void captureError (const std::string& logger, const std::string& message);

    std::vector<Event> getEvents() const;

private:
    mutable std::mutex mutex;
    std::vector<Event> events;
};

} // namespace revura::bindings
