#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace revura
{

/** Posts calls to the message thread that run only while their owner lives.

    The owner holds one SafeCallAsync as a member; each posted call keeps a weak reference to the
    owner's alive flag and does nothing once the flag is gone. Destroy (or invalidate) the member
    before anything the posted calls touch.

    @code
    class Downloader
    {
        void onFinished() { safeCalls.callAsync ([this] { notifyPage(); }); }
        SafeCallAsync safeCalls;
    };
    @endcode

    Threads: callAsync from any thread (never the audio thread: it takes a lock), also while
    invalidate runs: the flag is read and dropped under a lock, so a worker posting during the
    owner's destruction copies either the live flag or none. The posted call, callNowOrAsync's
    direct call and invalidate run on the message thread, where the owner is also destroyed.
*/
class SafeCallAsync
{
public:
    SafeCallAsync();
    ~SafeCallAsync() = default;

    SafeCallAsync (const SafeCallAsync&) = delete;
    SafeCallAsync& operator= (const SafeCallAsync&) = delete;

    /** Queues the function on the message thread; false when no message manager exists. */
    bool callAsync (std::function<void()> function) const;

    /** Runs the function at once on the message thread, otherwise posts it like callAsync. */
    bool callNowOrAsync (std::function<void()> function) const;

    /** Drops the alive flag early: calls already posted become no-ops. */
    void invalidate();

private:
    // A lock, not std::atomic<std::shared_ptr>: libstdc++ guards that one with a lock bit that
    // ThreadSanitizer cannot see, so every post would be reported as a race.
    mutable std::mutex aliveMutex;
    std::shared_ptr<bool> alive;
};

} // namespace revura
