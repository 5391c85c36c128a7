#pragma once

#include "src/dedivu/UpdaterState.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace dedivu_updater
{

/** A latest-value channel of the update state with a version counter.

    A receiver that looks after several publications sees only the newest state, once. The value
    stays read-locked while a receiver's observer runs, so a publication waits for it.

    Threads: publish and close from the command loop; receivers wait on their own thread.
*/
class StateChannel
{
public:
    class Receiver
    {
    public:
        /** Blocks until an unseen state exists (true) or the channel is closed (false). */
        bool waitForChange();

        /** Marks the newest state seen and calls observer with it under the value's read lock. */
        void observeLatest (const std::function<void (const UpdaterState&)>& observer);

        Receiver (Receiver&&) noexcept = default;
        ~Receiver();

    private:
        friend class StateChannel;
        explicit Receiver (std::shared_ptr<StateChannel> channel);
        std::shared_ptr<StateChannel> channel;
        std::uint64_t seenVersion = 0;
    };

    explicit StateChannel (UpdaterState initial);

    /** A new receiver that counts the current state as seen. */
    static Receiver subscribe (const std::shared_ptr<StateChannel>& channel);

    /** Swaps state in and wakes the receivers; false (and nothing changes) when none exists. */
    bool publish (UpdaterState state);

    /** Wakes every receiver for good; publish fails from now on. */
    void close();

private:
    std::shared_mutex valueLock;
    UpdaterState value;

    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t version = 0;
    int receivers = 0;
    bool closed = false;
};

} // namespace dedivu_updater
