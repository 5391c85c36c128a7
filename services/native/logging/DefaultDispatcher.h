#pragma once

#include "services/native/logging/LogFacade.h"

#include <atomic>
#include <memory>

namespace revura::services::logging
{

/** The process's default dispatcher, freed when its owner (a static object) is destroyed (a
    host that loads and unloads the plug-in gets its memory back each time). Other threads may
    still log then, above all at process exit: the destructor takes the dispatcher away first and
    frees it only once no record is being dispatched, so a later record finds none and is dropped
    instead of reaching freed memory.

    Threads: install and emit from any thread; destruction waits for records being dispatched. */
class DefaultDispatcher
{
public:
    DefaultDispatcher() = default;
    ~DefaultDispatcher();
    DefaultDispatcher (const DefaultDispatcher&) = delete;
    DefaultDispatcher& operator= (const DefaultDispatcher&) = delete;

    /** Takes the dispatcher; false (and left with the caller) when one is installed already. */
    bool install (std::unique_ptr<Dispatcher>& dispatcher);

    /** Any thread: hands the record to the installed dispatcher, if any. */
    void emit (const Record& record);

private:
    std::atomic<const Dispatcher*> pointer { nullptr };
    std::atomic<int> inFlight { 0 };
};

} // namespace revura::services::logging
