#include "ErrorReporter.h"

#include "plugin/logging/Logging.h"

namespace revura::bindings
{

ErrorReporter& ErrorReporter::get()
{
    static ErrorReporter reporter;
    return reporter;
}

void ErrorReporter::captureError (const std::string& logger, const std::string& message)
{
    logError (message);

    const std::lock_guard lock (mutex);
    if (events.size() == maximumKeptEvents)
        events.erase (events.begin());
    events.push_back ({ "error", logger, message });
}

std::vector<ErrorReporter::Event> ErrorReporter::getEvents() const
{
    const std::lock_guard lock (mutex);
    return events;
}

} // namespace revura::bindings
