/*
 * Tests SafeCallAsync, which posts functions to the JUCE message thread and runs them only while
 * their owner lives and has not been invalidated. Posted calls run only while runMessageLoopUntil
 * or runMessageLoopFor pumps the loop, so a call never runs inside callAsync itself. The cases
 * cover posting from the message thread and from other threads, dropping calls after destruction
 * or invalidate(), invalidate() racing a posting thread, and callNowOrAsync, which runs inline on
 * the message thread but defers elsewhere.
 */
#include "MessageLoop.h"
#include "plugin/async/SafeCallAsync.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace revura
{
namespace
{
using test::runMessageLoopFor;
using test::runMessageLoopUntil;

TEST (SafeCallAsync, posted_call_runs_later_on_the_message_thread_while_the_owner_lives)
{
    SafeCallAsync owner;
    bool ran = false;
    bool onMessageThread = false;

    // callAsync returns true once the call is posted, and the call has not run yet even here on
    // the message thread.
    EXPECT_TRUE (owner.callAsync ([&] {
        ran = true;
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    }));
    EXPECT_FALSE (ran);

    EXPECT_TRUE (runMessageLoopUntil ([&] { return ran; }));
    EXPECT_TRUE (onMessageThread);
}

TEST (SafeCallAsync, call_posted_from_another_thread_after_its_owner_died_does_nothing)
{
    auto owner = std::make_unique<SafeCallAsync>();
    bool ran = false;
    // The call is posted from another thread, then the owner dies before the loop runs. The marker
    // is posted after it with the plain MessageManager, so by the time the marker runs the earlier
    // call has had its turn and must have done nothing.
    std::thread poster ([&] { owner->callAsync ([&] { ran = true; }); });
    poster.join();

    owner.reset();
    bool marker = false;
    juce::MessageManager::callAsync ([&] { marker = true; });

    ASSERT_TRUE (runMessageLoopUntil ([&] { return marker; }));
    EXPECT_FALSE (ran);
}

// Pool jobs post while the owner is being destroyed on the message thread; the flag they copy is
// replaced at the same time. ThreadSanitizer reports this race when the flag is a plain pointer.
TEST (SafeCallAsync, invalidating_while_another_thread_posts_is_safe)
{
    for (int round = 0; round < 20; ++round)
    {
        SafeCallAsync owner;
        std::atomic<int> posted { 0 };
        std::atomic<bool> ran { false };
        std::thread poster ([&] {
            for (int i = 0; i < 500; ++i)
            {
                owner.callAsync ([&ran] { ran = true; });
                ++posted;
            }
        });

        // Wait until at least ten calls are posted, so invalidate() lands while the poster is
        // still busy.
        while (posted.load() < 10)
            std::this_thread::yield();
        // Calls posted after this point, and the ones already queued, must all be dropped.
        owner.invalidate();
        const auto postedBeforeInvalidation = posted.load();
        poster.join();

        runMessageLoopFor (std::chrono::milliseconds (5));
        EXPECT_GE (postedBeforeInvalidation, 10);
        EXPECT_FALSE (ran.load()); // every call found the flag gone by the time it ran
    }
}

TEST (SafeCallAsync, invalidated_owner_drops_calls_already_posted)
{
    SafeCallAsync owner;
    bool ran = false;
    owner.callAsync ([&] { ran = true; });
    owner.invalidate();

    runMessageLoopFor (std::chrono::milliseconds (50));
    EXPECT_FALSE (ran);
}

TEST (SafeCallAsync, call_now_or_async_runs_at_once_on_the_message_thread)
{
    SafeCallAsync owner;
    bool ran = false;

    // On the message thread callNowOrAsync runs the function before it returns.
    EXPECT_TRUE (owner.callNowOrAsync ([&] { ran = true; }));
    EXPECT_TRUE (ran);
}

TEST (SafeCallAsync, call_now_or_async_from_another_thread_runs_later_on_the_message_thread)
{
    SafeCallAsync owner;
    std::atomic<bool> ran { false };
    std::atomic<bool> ranOnMessageThread { false };
    std::atomic<bool> ranBeforeReturn { false };

    std::thread other ([&] {
        owner.callNowOrAsync ([&] {
            ranOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            ran = true;
        });
        // Read before the thread ends, while nobody pumps the loop, so it must still be false.
        ranBeforeReturn = ran.load();
    });
    other.join();

    EXPECT_FALSE (ranBeforeReturn);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ran.load(); }));
    EXPECT_TRUE (ranOnMessageThread);
}
} // namespace
} // namespace revura
