/*
 * Tests SafeWebViewCallback, which pairs a reply function with a shared PageView and lets reply or
 * replyError be called from any thread. The answer is posted to the message thread and delivered
 * there at most once across all copies and racing threads. It is dropped when the view is gone
 * before it runs, or when no view was given. The fixture records each delivered value-error pair
 * and the thread that delivered it.
 */
#include "MessageLoop.h"
#include "ObservedBrowserView.h"
#include "plugin/webview/SafeWebViewCallback.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <thread>

namespace revura
{
namespace
{
using test::ObservedBrowserView;

struct SafeWebViewCallbackTest : ::testing::Test
{
    SafeWebViewCallbackTest()
    {
        // The fake view records its scripts in the fixture's shared vector.
        auto fake = std::make_unique<ObservedBrowserView> (scripts);
        view = std::make_shared<PageView> (std::move (fake), "post");
    }

    SafeWebViewCallback makeCallback()
    {
        // The reply function records the thread it runs on. The tests compare that with the test's
        // own thread, which is the one pumping the message loop.
        return SafeWebViewCallback ([this] (nlohmann::json value, std::string error)
        {
            replyThreads.push_back (std::this_thread::get_id());
            replies.emplace_back (std::move (value), std::move (error));
        }, view);
    }

    ObservedBrowserView::Scripts scripts = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<PageView> view;
    std::vector<std::pair<nlohmann::json, std::string>> replies;
    std::vector<std::thread::id> replyThreads;
};

TEST_F (SafeWebViewCallbackTest, reply_from_another_thread_arrives_on_the_message_thread)
{
    const auto callback = makeCallback();
    std::thread worker ([callback] { callback.reply ("from the pool"); });
    worker.join();

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! replies.empty(); }));
    EXPECT_EQ (replies.front().first, "from the pool");
    EXPECT_EQ (replies.front().second, "");
    EXPECT_EQ (replyThreads.front(), std::this_thread::get_id());
}

TEST_F (SafeWebViewCallbackTest, answers_once_also_through_copies_and_from_racing_threads)
{
    // The copy must share the original's answered state, since the test expects one answer across
    // both.
    const auto callback = makeCallback();
    const auto copy = callback;

    std::vector<std::thread> workers;
    // Eight threads race: even ones call replyError through the original and odd ones call reply
    // through the copy. Only the first answer may arrive.
    for (int i = 0; i < 8; ++i)
        workers.emplace_back ([callback, copy, i] {
            if (i % 2 == 0)
                callback.replyError ("error " + std::to_string (i));
            else
                copy.reply (i);
        });
    for (auto& worker : workers)
        worker.join();

    test::runMessageLoopFor (std::chrono::milliseconds (100));
    EXPECT_EQ (replies.size(), 1u);
}

TEST_F (SafeWebViewCallbackTest, reply_error_gives_an_empty_value_and_the_text)
{
    // A temporary callback suffices here: the answer is posted before the temporary goes and still
    // arrives.
    makeCallback().replyError ("Failed to read secure token");
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! replies.empty(); }));
    EXPECT_TRUE (replies.front().first.is_null());
    EXPECT_EQ (replies.front().second, "Failed to read secure token");
}

// A reply posted just before the editor closes must not reach the page of a later window.
TEST_F (SafeWebViewCallbackTest, reply_is_dropped_when_its_view_is_gone_before_it_runs)
{
    const auto callback = makeCallback();
    callback.reply ("late");
    // This releases the fixture's only owner of the view before the posted reply runs. The test
    // expects the callback not to keep the view alive, and the reply to be dropped.
    view.reset();

    test::runMessageLoopFor (std::chrono::milliseconds (100));
    EXPECT_TRUE (replies.empty());
}

TEST_F (SafeWebViewCallbackTest, callback_made_without_a_view_never_answers)
{
    // Built with an empty view pointer, so there is no view to answer through.
    const SafeWebViewCallback callback ([this] (nlohmann::json value, std::string error) { replies.emplace_back (value, error); }, {});
    callback.reply (1);
    test::runMessageLoopFor (std::chrono::milliseconds (50));
    EXPECT_TRUE (replies.empty());
}
} // namespace
} // namespace revura
