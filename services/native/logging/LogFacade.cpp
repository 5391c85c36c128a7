#include "services/native/logging/LogFacade.h"

#include <atomic>

namespace revura::services::logging
{
namespace
{
// Never freed: records may be emitted on any thread until the module unloads.
std::atomic<const Dispatcher*> globalDefault { nullptr };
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
    return "ERROR";
}

Dispatcher::Dispatcher (Level mostVerboseIn, std::vector<std::unique_ptr<Layer>> layersIn)
    : mostVerbose (mostVerboseIn), layers (std::move (layersIn))
{
}

void Dispatcher::dispatch (const Record& record) const
{
    if (! isEnabled (record.level))
        return;
    for (const auto& layer : layers)
        layer->onEvent (record);
}

bool setGlobalDefault (std::unique_ptr<Dispatcher> dispatcher)
{
    const Dispatcher* expected = nullptr;
    if (! globalDefault.compare_exchange_strong (expected, dispatcher.get(), std::memory_order_acq_rel))
        return false;
    dispatcher.release();
    return true;
}

void emit (const Record& record)
{
    if (const auto* dispatcher = globalDefault.load (std::memory_order_acquire))
        dispatcher->dispatch (record);
}

void log (Level level, std::string_view target, std::string message)
{
    const Field fields[] { { "message", Formatted { std::move (message) } } };
    emit ({ level, target, fields });
}

} // namespace revura::services::logging
