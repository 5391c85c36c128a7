/*
 * Checks the publish and subscribe rules of EventBus. Observers are kept per topic, and a publish
 * calls that topic's observers newest first, passing the value as std::any. The status each
 * observer returns decides whether it stays subscribed. An observer added during a publish waits
 * for the next one, and an observer's exception leaves publish uncaught.
 */
#include "plugin/messaging/EventBus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace revura
{
namespace
{
using Status = EventBus::ObserverStatus;

// The observer captures calls by reference, so the vector must outlive every publish that can
// reach it; the name and answer are copied.
EventBus::Observer recordingObserver (std::vector<std::string>& calls, std::string name, Status answer)
{
    return [&calls, name, answer] (const std::any&) {
        calls.push_back (name);
        return answer;
    };
}

TEST (EventBus, calls_newest_observer_first_and_removes_those_answering_remove)
{
    EventBus bus;
    std::vector<std::string> calls;
    bus.subscribe ("topic", recordingObserver (calls, "older", Status::keep));
    bus.subscribe ("topic", recordingObserver (calls, "newer", Status::remove));

    bus.publish ("topic", std::string ("x"));
    bus.publish ("topic", std::string ("y"));

    // The first publish calls newer, which asks to be removed, then older; the second publish
    // finds only older.
    EXPECT_EQ (calls, (std::vector<std::string> { "newer", "older", "older" }));
}

TEST (EventBus, removing_a_middle_observer_keeps_the_others_in_order)
{
    EventBus bus;
    std::vector<std::string> calls;
    bus.subscribe ("topic", recordingObserver (calls, "a", Status::keep));
    bus.subscribe ("topic", recordingObserver (calls, "b", Status::remove));
    bus.subscribe ("topic", recordingObserver (calls, "c", Status::keep));

    bus.publish ("topic", 1);
    bus.publish ("topic", 2);

    // b leaves after the first round, and c and a keep their newest-first order.
    EXPECT_EQ (calls, (std::vector<std::string> { "c", "b", "a", "c", "a" }));
}

TEST (EventBus, observer_subscribed_during_publish_is_not_called_by_it)
{
    EventBus bus;
    std::vector<std::string> calls;
    // Subscribes a new observer from inside the call and removes itself.
    bus.subscribe ("topic", [&] (const std::any&) {
        calls.push_back ("first");
        bus.subscribe ("topic", recordingObserver (calls, "late", Status::keep));
        return Status::remove;
    });

    bus.publish ("topic", 1);
    EXPECT_EQ (calls, (std::vector<std::string> { "first" }));

    bus.publish ("topic", 2);
    EXPECT_EQ (calls, (std::vector<std::string> { "first", "late" }));
}

TEST (EventBus, publishing_reaches_only_the_topic_and_passes_the_value)
{
    EventBus bus;
    std::string received;
    bool otherCalled = false;
    bus.subscribe ("javascript-eval-requested", [&] (const std::any& value) {
        received = std::any_cast<std::string> (value);
        return Status::keep;
    });
    bus.subscribe ("other", [&] (const std::any&) { otherCalled = true; return Status::keep; });

    bus.publish ("javascript-eval-requested", std::string ("script"));
    bus.publish ("nobody-listens", 5);

    EXPECT_EQ (received, "script");
    EXPECT_FALSE (otherCalled);
}

TEST (EventBus, observer_exception_reaches_the_publisher)
{
    EventBus bus;
    bus.subscribe ("topic", [] (const std::any& value) {
        (void) std::any_cast<std::string> (value);
        return Status::keep;
    });

    // any_cast of an int to std::string throws bad_any_cast, and publish lets it through to the
    // caller.
    EXPECT_THROW (bus.publish ("topic", 42), std::bad_any_cast);
}
} // namespace
} // namespace revura
