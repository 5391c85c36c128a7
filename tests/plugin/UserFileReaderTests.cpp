#include "MessageLoop.h"
#include "ScopedTemporaryDirectory.h"
#include "plugin/webview/PageResources.h"
#include "plugin/webview/UserFileReader.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace revura
{
namespace
{

/** Waits, without dispatching the message thread's calls (so no answer is delivered), until the
    condition holds; false when it has not after a minute. */
bool waitWithoutDelivering (const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}

/** Ten files of 300 KiB asked for at once from a reader that may have 1 MiB undelivered, while
    the test holds the message thread (nothing is delivered until it dispatches). */
struct ReadsAhead : ::testing::Test
{
    static constexpr std::size_t fileBytes = 300 * 1024;
    static constexpr std::size_t limit = 1024 * 1024;
    static constexpr int files = 10;

    ReadsAhead()
    {
        for (int index = 0; index < files; ++index)
            std::ofstream (pathOf (index), std::ios::binary) << std::string (fileBytes, static_cast<char> ('a' + index));
        for (int index = 0; index < files; ++index)
            reader.read (juce::File (pathOf (index).string()), [this] (std::optional<browser::BrowserResource> answer) { answers.push_back (std::move (answer)); });
    }

    std::filesystem::path pathOf (int index) const { return folder.path() / ("take " + std::to_string (index) + ".wav"); }

    static std::vector<std::uint8_t> contentOf (int index) { return std::vector<std::uint8_t> (fileBytes, static_cast<std::uint8_t> ('a' + index)); }

    test::ScopedTemporaryDirectory folder;
    std::atomic<int> readsBegun { 0 };
    UserFileReader reader { [this] (const juce::File& file, std::stop_token stop) {
                               ++readsBegun;
                               return PageResources::readUserFile (file, std::move (stop));
                           },
                            limit };
    std::vector<std::optional<browser::BrowserResource>> answers;
};

// A page that asks for many large files while the message thread is busy must not make the
// reader hold them all: it waits for answers to be delivered before reading further.
TEST_F (ReadsAhead, no_further_than_the_limit_before_answers_are_delivered)
{
    ASSERT_TRUE (waitWithoutDelivering ([&] { return reader.backlog().waitingForDelivery || readsBegun == files; }));
    const auto held = reader.backlog();
    EXPECT_EQ (readsBegun, 4) << "reads begin while less than the limit is undelivered";
    EXPECT_EQ (held.undeliveredBytes, 4 * fileBytes);
    EXPECT_EQ (held.queuedReads, 6u);
    EXPECT_TRUE (answers.empty());

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return answers.size() == files; }));
    for (int index = 0; index < files; ++index)
    {
        ASSERT_TRUE (answers[static_cast<std::size_t> (index)].has_value()) << index;
        EXPECT_EQ (answers[static_cast<std::size_t> (index)]->data, contentOf (index)) << index;
    }
    EXPECT_EQ (readsBegun, files);
    EXPECT_EQ (reader.backlog().undeliveredBytes, 0u);
}

// What a closed view still asked for is answered with nothing and never read, and the reader
// serves the next read as usual.
TEST_F (ReadsAhead, dropped_reads_are_answered_with_nothing_unread)
{
    ASSERT_TRUE (waitWithoutDelivering ([&] { return reader.backlog().waitingForDelivery || readsBegun == files; }));
    reader.dropQueued();
    EXPECT_EQ (reader.backlog().queuedReads, 0u);

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return answers.size() == files; }));
    EXPECT_EQ (readsBegun, 4);
    for (int index = 0; index < files; ++index)
        EXPECT_EQ (answers[static_cast<std::size_t> (index)].has_value(), index < 4) << index;

    reader.read (juce::File (pathOf (7).string()), [this] (std::optional<browser::BrowserResource> answer) { answers.push_back (std::move (answer)); });
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return answers.size() == files + 1; }));
    ASSERT_TRUE (answers.back().has_value());
    EXPECT_EQ (answers.back()->data, contentOf (7));
    EXPECT_EQ (readsBegun, 5);
}

} // namespace
} // namespace revura
