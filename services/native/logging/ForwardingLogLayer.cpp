/*
 * Turns each log record into one text line and passes it to the core's receiver for the record's
 * level. formatLine builds the line from the target and the rendered "message" field. onEvent then
 * picks the receiver by level and lends it the line's bytes for that call only.
 */
#include "services/native/logging/ForwardingLogLayer.h"

#include "services/bridge/NativeLogReceivers.h"

namespace revura::services::logging
{
namespace
{
// Renders any of the four field kinds as text: numbers in decimal, flags as "true" or "false".
std::string renderMessage (const FieldValue& value)
{
    struct Render
    {
        std::string operator() (std::string_view text) const { return std::string (text); }
        std::string operator() (const Formatted& formatted) const { return formatted.text; }
        std::string operator() (std::int64_t number) const { return std::to_string (number); }
        std::string operator() (bool flag) const { return flag ? "true" : "false"; }
    };
    return std::visit (Render {}, value);
}
} // namespace

std::string ForwardingLogLayer::formatLine (const Record& record)
{
    std::string message;
    // When several fields are named "message" the last one wins. Without any, the line is the
    // target followed by ": " alone.
    for (const auto& field : record.fields)
        if (field.name == "message")
            message = renderMessage (field.value);

    std::string line (record.target);
    line += ": ";
    line += message;
    return line;
}

void ForwardingLogLayer::onEvent (const Record& record) const
{
    const auto line = formatLine (record);
    // Exactly one receiver is called per record; the line is a local, so a receiver must copy the
    // text it keeps.
    switch (record.level)
    {
        case Level::Trace: logTraceFromNative (line.data(), line.size()); break;
        case Level::Debug: logDebugFromNative (line.data(), line.size()); break;
        case Level::Info:  logInfoFromNative (line.data(), line.size()); break;
        case Level::Warn:  logWarnFromNative (line.data(), line.size()); break;
        case Level::Error: logErrorFromNative (line.data(), line.size()); break;
    }
}

} // namespace revura::services::logging
