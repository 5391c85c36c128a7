/*
 * Keeps one process-wide default dispatcher and routes records through it. log wraps a message in
 * a one-field Record, and emit hands that record to the default. A Dispatcher drops records below
 * its level and passes the rest to each of its layers in order.
 */
#include "services/native/logging/LogFacade.h"

#include "services/native/logging/DefaultDispatcher.h"

namespace revura::services::logging
{
namespace
{
/** Freed when the module's static objects are destroyed. */
DefaultDispatcher globalDefault;
} // namespace

std::string_view upperCaseName (Level level)
{
    switch (level)
    {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info:  return "INFO";
        case Level::Warn:  return "WARN";
        case Level::Error: return "ERROR";
    }
    // Reached only for a value outside the five enumerators.
    return "ERROR";
}

Dispatcher::Dispatcher (Level mostVerboseIn, std::vector<std::unique_ptr<Layer>> layersIn)
    : mostVerbose (mostVerboseIn), layers (std::move (layersIn))
{
}

void Dispatcher::dispatch (const Record& record) const
{
    // Levels run from Trace to Error, so a dispatcher set to Info lets Info, Warn and Error
    // through and drops Trace and Debug.
    if (! isEnabled (record.level))
        return;
    for (const auto& layer : layers)
        layer->onEvent (record);
}

bool setGlobalDefault (std::unique_ptr<Dispatcher> dispatcher)
{
    return globalDefault.install (dispatcher);
}

void emit (const Record& record)
{
    globalDefault.emit (record);
}

void log (Level level, std::string_view target, std::string message)
{
    // The record's span points at this local array, so a layer can read the fields only while emit
    // runs.
    const Field fields[] { { "message", Formatted { std::move (message) } } };
    emit ({ level, target, fields });
}

} // namespace revura::services::logging
