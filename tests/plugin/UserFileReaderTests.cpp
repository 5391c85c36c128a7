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

// A page that asks for many large files while the message thread is busy must not make the
// reader hold them all: it waits for answers to be delivered before reading further.
TEST (UserFileReader, reads_no_further_ahead_of_delivery_than_its_limit)
{
    constexpr std::size_t fileBytes = 300 * 1024;
    constexpr std::size_t limit = 1024 * 1024;
    constexpr int files = 10;
    test::ScopedTemporaryDirectory folder;
    for (int index = 0; index < files; ++index)
        std::ofstream (folder.path() / ("take " + std::to_string (index) + ".wav"), std::ios::binary)
            << std::string (fileBytes, static_cast<char> ('a' + index));

    std::atomic<int> readsBegun { 0 };
    UserFileReader reader ([&readsBegun] (const juce::File& file, std::stop_token stop) {
        ++readsBegun;
        return PageResources::readUserFile (file, std::move (stop));
    }, limit);
    std::vector<std::optional<browser::BrowserResource>> answers;
    for (int index = 0; index < files; ++index)
        reader.read (juce::File ((folder.path() / ("take " + std::to_string (index) + ".wav")).string()),
                     [&answers] (std::optional<browser::BrowserResource> answer) { answers.push_back (std::move (answer)); });

    // Nothing is delivered meanwhile: the test holds the message thread.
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
        EXPECT_EQ (answers[static_cast<std::size_t> (index)]->data, std::vector<std::uint8_t> (fileBytes, static_cast<std::uint8_t> ('a' + index))) << index;
    }
    EXPECT_EQ (readsBegun, files);
    EXPECT_EQ (reader.backlog().undeliveredBytes, 0u);
    EXPECT_FALSE (reader.backlog().waitingForDelivery);
}

} // namespace
} // namespace revura
