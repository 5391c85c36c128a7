#include "services/native/logging/LogFacade.h"

#include <atomic>

namespace revura::services::logging
{
namespace
{
/** The installed default dispatcher, freed when the module unloads (a host that loads and
    unloads the plug-in gets its memory back each time). Nothing of the module logs once its
    static objects are destroyed; a record emitted after that finds none and is dropped. */
class DefaultDispatcher
{
public:
    ~DefaultDispatcher() { delete pointer.exchange (nullptr, std::memory_order_acq_rel); }

    std::atomic<const Dispatcher*> pointer { nullptr };
};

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
    if (! globalDefault.pointer.compare_exchange_strong (expected, dispatcher.get(), std::memory_order_acq_rel))
        return false;
    dispatcher.release();
    return true;
}

void emit (const Record& record)
{
    if (const auto* dispatcher = globalDefault.pointer.load (std::memory_order_acquire))
        dispatcher->dispatch (record);
}

void log (Level level, std::string_view target, std::string message)
{
    const Field fields[] { { "message", Formatted { std::move (message) } } };
    emit ({ level, target, fields });
}

} // namespace revura::services::logging
