#pragma once

#include <any>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace revura
{

/** The process-wide queue of messages that every processor's pump drains.

    All processors of one module share one bus: getShared returns the live bus or makes a new
    one, and the bus dies with the last processor that holds it. process walks the queue from the
    oldest message and removes each message its handler accepts; refused messages stay queued.

    Threads: any thread may post; process runs the handler with the bus's lock held (the handler
    must not post to the same bus). getShared takes a separate global lock; the two locks are
    never held together.
*/
class MessageBus
{
public:
    using Handler = std::function<bool (const std::any&)>;

    static std::shared_ptr<MessageBus> getShared();

    MessageBus() = default;
    MessageBus (const MessageBus&) = delete;
    MessageBus& operator= (const MessageBus&) = delete;

    /** Appends a message at the end of the queue. */
    void post (std::any message);

    void process (const Handler& handler);

private:
    std::mutex mutex;
    std::list<std::any> messages;
};

} // namespace revura
