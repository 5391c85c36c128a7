/*
 * Keeps a bounded list of error events that the page reports. captureError cuts the message with
 * boundedMessage, logs the cut text, then appends it under the mutex, dropping the oldest event
 * once the list is full. getEvents returns a copy taken under the same lock, so callers never see
 * the vector change while reading it.
 */
#include "ErrorReporter.h"

#include "plugin/logging/Logging.h"

namespace revura::bindings
{

ErrorReporter& ErrorReporter::get()
{
    static ErrorReporter reporter;
    return reporter;
}

std::string ErrorReporter::boundedMessage (const std::string& message)
{
    if (message.size() <= maximumMessageBytes)
        return message;

    // Back off over continuation bytes so that no character is cut in half.
    auto end = maximumMessageBytes;
    // A UTF-8 continuation byte has 10 in its top two bits. If byte 8192 is the second byte of a
    // two-byte character, end backs off to 8191, that character's lead byte, so the cut keeps only
    // whole characters.
    while (end > 0 && (static_cast<unsigned char> (message[end]) & 0xc0) == 0x80)
        --end;
    return message.substr (0, end) + "\xe2\x80\xa6 [truncated, " + std::to_string (message.size()) + " bytes]";
}

void ErrorReporter::captureError (const std::string& logger, const std::string& message)
{
    auto kept = boundedMessage (message);
    logError (kept);

    const std::lock_guard lock (mutex);
    // Erasing the front keeps the newest maximumKeptEvents events, so the list never grows past
    // its cap.
    if (events.size() == maximumKeptEvents)
        events.erase (events.begin());
    events.push_back ({ "error", logger, std::move (kept) });
}

std::vector<ErrorReporter::Event> ErrorReporter::getEvents() const
{
    const std::lock_guard lock (mutex);
    return events;
}

} // namespace revura::bindings
