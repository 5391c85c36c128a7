/*
 * Tests a queue of type-erased messages: getShared hands out one bus while any holder lives and a
 * new, empty one once all are gone; process passes each queued message to a handler and keeps
 * those it returns false for; and posts from several threads are all kept.
 */
#include "plugin/messaging/MessageBus.h"
#include "plugin/messaging/ToastMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace revura
{
namespace
{
// Collects the text of each queued ToastMessage in queue order; anything else is refused and so
// stays queued.
std::vector<std::string> drainToasts (MessageBus& bus)
{
    std::vector<std::string> texts;
    bus.process ([&] (const std::any& message) {
        const auto* toast = std::any_cast<ToastMessage> (&message);
        if (toast == nullptr)
            return false;
        texts.push_back (toast->text);
        return true;
    });
    return texts;
}

TEST (MessageBus, is_shared_while_alive_and_made_anew_after_the_last_holder_is_gone)
{
    auto first = MessageBus::getShared();
    auto second = MessageBus::getShared();
    EXPECT_EQ (first, second);

    first->post (ToastMessage { "left behind", 0 });
    first.reset();
    second.reset();

    // With both holders dropped, the toast posted through first must not reach the bus handed out
    // next.
    auto fresh = MessageBus::getShared();
    EXPECT_TRUE (drainToasts (*fresh).empty());
}

TEST (MessageBus, refused_messages_stay_queued_and_accepted_ones_behind_them_are_consumed)
{
    MessageBus bus;
    bus.post (42);
    bus.post (ToastMessage { "one", 0 });
    bus.post (std::string ("not a toast"));
    bus.post (ToastMessage { "two", 2 });

    EXPECT_EQ (drainToasts (bus), (std::vector<std::string> { "one", "two" }));

    int leftOver = 0;
    // The int and the string that drainToasts refused are still queued, so the count is 2.
    bus.process ([&] (const std::any&) { ++leftOver; return false; });
    EXPECT_EQ (leftOver, 2);
}

TEST (MessageBus, keeps_every_message_posted_from_many_threads)
{
    MessageBus bus;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back ([&bus] {
            for (int i = 0; i < 250; ++i)
                bus.post (ToastMessage { "m", 0 });
        });
    for (auto& poster : posters)
        poster.join();

    // 4 threads each posting 250 toasts gives 1000.
    EXPECT_EQ (drainToasts (bus).size(), 1000u);
}
} // namespace
} // namespace revura
