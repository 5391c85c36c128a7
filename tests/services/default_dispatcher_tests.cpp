/*
 * Tests DefaultDispatcher, which owns the installed logging Dispatcher. Destroying it must wait
 * for records still being dispatched, and install keeps only the first dispatcher. HoldingLayer
 * blocks inside onEvent to keep a record in flight while the test tries to destroy the owner.
 */
#include "services/native/logging/DefaultDispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace revura::services::logging
{
namespace
{
using namespace std::chrono_literals;

/** Holds the first record until the test lets it go, then says whether it was still alive. */
struct HoldingLayer : Layer
{
    std::promise<void>& entered;
    std::shared_future<void> release;
    std::atomic<bool>& alive;
    std::atomic<bool>& aliveWhenReleased;

    // The flags are held by reference, so the test can still read them after the layer is
    // destroyed.
    HoldingLayer (std::promise<void>& enteredIn, std::shared_future<void> releaseIn, std::atomic<bool>& aliveIn, std::atomic<bool>& aliveWhenReleasedIn)
        : entered (enteredIn), release (std::move (releaseIn)), alive (aliveIn), aliveWhenReleased (aliveWhenReleasedIn)
    {
        alive = true;
    }
    ~HoldingLayer() override { alive = false; }

    void onEvent (const Record&) const override
    {
        // Signalling before waiting tells the test that a record is in flight. A second record
        // would call set_value twice on the same promise, so the test emits only one.
        entered.set_value();
        release.wait();
        // True only if the layer outlived the wait, meaning the owner's destruction waited for
        // this record.
        aliveWhenReleased = alive.load();
    }
};

// At process exit the default dispatcher is destroyed while other threads may still log.
TEST (DefaultDispatcher, IsFreedOnlyOnceTheRecordsBeingDispatchedAreDone)
{
    std::promise<void> entered, release;
    std::atomic<bool> alive = false, aliveWhenReleased = false;
    auto owner = std::make_unique<DefaultDispatcher>();
    std::vector<std::unique_ptr<Layer>> layers;
    layers.push_back (std::make_unique<HoldingLayer> (entered, release.get_future().share(), alive, aliveWhenReleased));
    auto dispatcher = std::make_unique<Dispatcher> (Level::Trace, std::move (layers));
    ASSERT_TRUE (owner->install (dispatcher));

    const Field fields[] { { "message", Formatted { "held" } } };
    std::thread logging ([&] { owner->emit ({ Level::Info, "test", fields }); });
    entered.get_future().wait();

    // Destruction runs on its own thread so the test can watch it block; not finishing within 100
    // ms counts as waiting.
    auto destroyed = std::async (std::launch::async, [&] { owner.reset(); });
    EXPECT_EQ (destroyed.wait_for (100ms), std::future_status::timeout) << "freed while a record was being dispatched";
    release.set_value();
    logging.join();
    destroyed.wait();

    // The layer was still alive when the record finished and was gone once the owner was
    // destroyed.
    EXPECT_TRUE (aliveWhenReleased);
    EXPECT_FALSE (alive);
}

TEST (DefaultDispatcher, KeepsTheFirstDispatcherAndHandsASecondBack)
{
    DefaultDispatcher owner;
    auto first = std::make_unique<Dispatcher> (Level::Trace, std::vector<std::unique_ptr<Layer>> {});
    auto second = std::make_unique<Dispatcher> (Level::Trace, std::vector<std::unique_ptr<Layer>> {});
    // install takes the pointer by reference: on success it is moved out and left null, and on
    // refusal it stays with the caller.
    EXPECT_TRUE (owner.install (first));
    EXPECT_EQ (first, nullptr);
    EXPECT_FALSE (owner.install (second));
    EXPECT_NE (second, nullptr);
}
} // namespace
} // namespace revura::services::logging
