#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace revura::bindings
{

/** The plug-ins' error reporter: it keeps the error events the page reports, with no
    destination configured, so nothing leaves the machine. Each event is also logged.

    Memory stays bounded however much the page reports: a message longer than
    `maximumMessageBytes` is cut there (at a character boundary) and ends with a marker giving
    its full length, both in the log and in the kept event; at most `maximumKeptEvents` events
    are kept, the oldest going first.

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
    static constexpr std::size_t maximumMessageBytes = 8192;

    /** The message as it is logged and kept: unchanged up to `maximumMessageBytes`, otherwise its
        first bytes up to a UTF-8 character boundary followed by "… [truncated, N bytes]". */
    static std::string boundedMessage (const std::string& message);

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
