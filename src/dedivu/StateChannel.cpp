/*
 * Keeps one current state with a version counter. publish swaps the value in under the exclusive
 * valueLock, bumps version under lock, and wakes the receivers. A receiver waits under lock until
 * version differs from the one it saw, then reads the value under the shared valueLock. Both paths
 * take valueLock before lock.
 */
#include "src/dedivu/StateChannel.h"

namespace dedivu_updater
{

StateChannel::StateChannel (UpdaterState initial) : value (std::move (initial)) {}

StateChannel::Receiver StateChannel::subscribe (const std::shared_ptr<StateChannel>& channel)
{
    Receiver receiver (channel);
    std::lock_guard guard (channel->lock);
    ++channel->receivers;
    receiver.seenVersion = channel->version;
    return receiver;
}

bool StateChannel::publish (UpdaterState state)
{
    {
        std::lock_guard guard (lock);
        if (receivers == 0 || closed)
            return false;
    }
    {
        std::unique_lock writeGuard (valueLock);
        std::swap (value, state);
        std::lock_guard guard (lock);
        ++version;
    }
    changed.notify_all();
    return true; // the old value, now in state, is released here, after the locks
}

void StateChannel::close()
{
    {
        std::lock_guard guard (lock);
        closed = true;
    }
    changed.notify_all();
}

StateChannel::Receiver::Receiver (std::shared_ptr<StateChannel> c) : channel (std::move (c)) {}

// A moved-from receiver holds a null channel and must not lower the count.
StateChannel::Receiver::~Receiver()
{
    if (channel == nullptr)
        return;
    std::lock_guard guard (channel->lock);
    --channel->receivers;
}

bool StateChannel::Receiver::waitForChange()
{
    std::unique_lock guard (channel->lock);
    channel->changed.wait (guard, [this] { return channel->closed || channel->version != seenVersion; });
    return ! channel->closed;
}

void StateChannel::Receiver::observeLatest (const std::function<void (const UpdaterState&)>& observer)
{
    // Reading version while holding valueLock ties it to the value passed to observer, since
    // publish changes both under that lock.
    std::shared_lock readGuard (channel->valueLock);
    {
        std::lock_guard guard (channel->lock);
        seenVersion = channel->version;
    }
    observer (channel->value);
}

} // namespace dedivu_updater
