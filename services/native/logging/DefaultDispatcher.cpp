#include "services/native/logging/DefaultDispatcher.h"

#include <thread>

namespace revura::services::logging
{

DefaultDispatcher::~DefaultDispatcher()
{
    const auto* taken = pointer.exchange (nullptr);
    while (inFlight.load() != 0)
        std::this_thread::yield();
    delete taken;
}

bool DefaultDispatcher::install (std::unique_ptr<Dispatcher>& dispatcher)
{
    const Dispatcher* expected = nullptr;
    if (! pointer.compare_exchange_strong (expected, dispatcher.get()))
        return false;
    dispatcher.release();
    return true;
}

void DefaultDispatcher::emit (const Record& record)
{
    // Sequentially consistent: a record that finds the dispatcher is counted before the
    // destructor looks at the count. Counted down also when a layer throws.
    struct Counted
    {
        std::atomic<int>& count;
        explicit Counted (std::atomic<int>& countIn) : count (countIn) { count.fetch_add (1); }
        ~Counted() { count.fetch_sub (1); }
    } counted { inFlight };
    if (const auto* dispatcher = pointer.load())
        dispatcher->dispatch (record);
}

} // namespace revura::services::logging
