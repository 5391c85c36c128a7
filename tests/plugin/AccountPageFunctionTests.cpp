// The page functions of the signed-in user and of error reports, called as the page calls them.
#include "PageCallHarness.h"

#include "bindings/ErrorReporter.h"

#include <revura/folders/KnownFolders.h>

#include <gtest/gtest.h>

namespace revura
{
namespace
{
using test::ProcessorWithViews;

// Opens a view and records each text passed to the credentials signal.
struct AccountPageFunctions : ::testing::Test
{
    AccountPageFunctions()
    {
        test.openView();
        connection = test.processor().onAuthCredentialsChanged ([this] (std::string text) { signalled.push_back (std::move (text)); });
    }

    // Returns the settlement in the last script produced during the call, or an empty text if the
    // call produced none yet.
    std::string call (const std::string& function, const nlohmann::json& params)
    {
        const auto scripts = test.call (function, params);
        return scripts.empty() ? std::string() : ProcessorWithViews::settlement (scripts.back());
    }

    // For jobs that answer later: runs until a settlement arrives.
    std::string callAndAwait (const std::string& function, const nlohmann::json& params)
    {
        test.call (function, params);
        return ProcessorWithViews::settlement (test.awaitSettled());
    }

    // Declared before connection, so connection is destroyed first, since members go in reverse
    // order.
    ProcessorWithViews test;
    std::vector<std::string> signalled;
    SignalConnection connection;
};

// Even an empty read fires the signal once, with the empty text.
TEST_F (AccountPageFunctions, reading_no_credentials_gives_the_empty_text_and_still_signals)
{
    EXPECT_EQ (callAndAwait ("__getAuthCredentials__", nlohmann::json::array()), ProcessorWithViews::resolves (""));
    EXPECT_EQ (signalled, std::vector<std::string> { "" });
}

// The signal is checked right after the reply, so it must have been recorded by then.
TEST_F (AccountPageFunctions, stored_credentials_are_read_back_and_signalled_before_the_reply)
{
    const std::string credentials = R"({"token":"abc","refresh":"d\u00e9f"})";
    EXPECT_EQ (callAndAwait ("__storeAuthCredentials__", { credentials }), ProcessorWithViews::resolves (nullptr));
    EXPECT_EQ (signalled, std::vector<std::string> { credentials });

    EXPECT_EQ (callAndAwait ("__getAuthCredentials__", nlohmann::json::array()), ProcessorWithViews::resolves (credentials));
    EXPECT_EQ (signalled, (std::vector<std::string> { credentials, credentials }));
}

// No arguments and a non-text argument fail with different messages, and neither fires the signal.
TEST_F (AccountPageFunctions, credentials_must_be_text)
{
    EXPECT_EQ (call ("__storeAuthCredentials__", nlohmann::json::array()), ProcessorWithViews::rejects ("Invalid arguments"));
    EXPECT_EQ (call ("__storeAuthCredentials__", { 42 }), ProcessorWithViews::rejects ("Value is not a string"));
    EXPECT_TRUE (signalled.empty());
}

// Both jobs run at once. The loop waits until the store reply's script is there, then each id must
// have exactly one script starting with its "window._fnBindings[<id>]" prefix (rfind at 0 is a
// prefix test).
TEST_F (AccountPageFunctions, both_credential_jobs_at_once_reply_once_each)
{
    test.call ("__storeAuthCredentials__", { "x" });
    const auto storeId = test.lastId;
    test.call ("__getAuthCredentials__", nlohmann::json::array());
    ProcessorWithViews::settlement (test.awaitSettled());
    test::runMessageLoopUntil ([&] {
        return std::count_if (test.scripts->begin(), test.scripts->end(), [&] (const std::string& s) {
            return s.rfind ("window._fnBindings[" + std::to_string (storeId) + "]", 0) == 0;
        }) == 1;
    });
    for (const auto id : { storeId, test.lastId })
        EXPECT_EQ (std::count_if (test.scripts->begin(), test.scripts->end(), [&] (const std::string& s) {
                       return s.rfind ("window._fnBindings[" + std::to_string (id) + "]", 0) == 0;
                   }), 1) << id;
}

// root is declared before knownFolders, which is built from its path, so it exists first. The
// default folder is expected under it at home/Documents/Revura.
struct SoundsFolder : AccountPageFunctions
{
    SoundsFolder() { root.createDirectory(); }
    ~SoundsFolder() override { root.deleteRecursively(); }

    juce::File root = juce::File::createTempFile ("root");
    folders::ScopedKnownFolders knownFolders { folders::KnownFolderLocations::underRoot (root.getFullPathName().toStdString()) };
    juce::File defaultFolder = root.getChildFile ("home/Documents/Revura");
};

// While a user is set, "RevuraFolder" paths resolve under the default folder; after __clearUser__
// they are rejected.
TEST_F (SoundsFolder, the_user_s_folder_is_held_until_cleared)
{
    EXPECT_EQ (call ("__setUser__", { "user-1", "folder-A", "Staging" }), ProcessorWithViews::resolves (nullptr));
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "kit/a.wav", "RevuraFolder" }),
               ProcessorWithViews::resolves (defaultFolder.getChildFile ("kit/a.wav").getFullPathName().toStdString()));

    EXPECT_EQ (call ("__clearUser__", nlohmann::json::array()), ProcessorWithViews::resolves (nullptr));
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "kit/a.wav", "RevuraFolder" }), ProcessorWithViews::rejects ("Revura folder is not available"));
}

// A set with an empty first identifier is rejected, and the folder from the earlier set still
// resolves.
TEST_F (SoundsFolder, a_failed_lookup_keeps_the_folder_held_before)
{
    ASSERT_EQ (call ("__setUser__", { "user-1", "folder-A", "production" }), ProcessorWithViews::resolves (nullptr));
    const auto failed = call ("__setUser__", { "", "folder-A", "production" });
    EXPECT_NE (failed.find (".reject("), std::string::npos) << failed;
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "a.wav", "RevuraFolder" }),
               ProcessorWithViews::resolves (defaultFolder.getChildFile ("a.wav").getFullPathName().toStdString()));
}

// Two identifiers, or a non-text one, are refused, and no folder is held.
TEST_F (SoundsFolder, identifiers_must_be_three_texts)
{
    EXPECT_EQ (call ("__setUser__", { "user-1", "folder-A" }), ProcessorWithViews::rejects ("invalid arguments"));
    EXPECT_EQ (call ("__setUser__", { "user-1", 2, "staging" }), ProcessorWithViews::rejects ("Value is not a string"));
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "a.wav", "RevuraFolder" }), ProcessorWithViews::rejects ("Revura folder is not available"));
}

TEST_F (AccountPageFunctions, reported_errors_are_kept_as_error_events)
{
    // The reporter is shared across tests, so a unique message shows that the last event is this
    // call's.
    const auto message = "page failed " + juce::Uuid().toString().toStdString();
    EXPECT_EQ (call ("__reportError__", { message, "ignored" }), ProcessorWithViews::resolves (nullptr));
    const auto events = bindings::ErrorReporter::get().getEvents();
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.back().message, message);
    EXPECT_EQ (events.back().logger, "custom");
    EXPECT_EQ (events.back().level, "error");

    EXPECT_EQ (call ("__reportError__", { 1 }), ProcessorWithViews::rejects ("Invalid arguments"));
}

// A page can report without end and without measure: what is kept (and logged) stays small.
TEST_F (AccountPageFunctions, a_huge_report_is_kept_cut_to_a_bounded_length)
{
    // 16 × 1024 × 1024 = 16777216, the number the marker reports.
    const std::string huge (16 * 1024 * 1024, 'x');
    EXPECT_EQ (call ("__reportError__", { huge }), ProcessorWithViews::resolves (nullptr));
    const auto kept = bindings::ErrorReporter::get().getEvents().back().message;
    EXPECT_EQ (kept, std::string (bindings::ErrorReporter::maximumMessageBytes, 'x') + "\xe2\x80\xa6 [truncated, 16777216 bytes]");
}

struct BoundedCase
{
    std::string message;
    std::string kept;
};

class ReportedMessages : public ::testing::TestWithParam<BoundedCase> {};

TEST_P (ReportedMessages, are_cut_at_a_character_boundary_with_a_marker)
{
    EXPECT_EQ (bindings::ErrorReporter::boundedMessage (GetParam().message), GetParam().kept);
}

// From the cases below, bound + 1 is reported as 8193 bytes, so the bound is 8192.
constexpr auto bound = bindings::ErrorReporter::maximumMessageBytes;
const std::string e = "\xc3\xa9";      // two bytes
const std::string clef = "\xf0\x9d\x84\x9e"; // four bytes

std::string repeated (const std::string& text, std::size_t times)
{
    std::string result;
    for (std::size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

// "a" plus 4096 two-byte characters is 8193 bytes, and byte 8192 would split the last one, so 8191
// are kept. "ab" plus 2048 four-byte characters is 8194 bytes, and the cut drops the last whole
// character, keeping 8190.
INSTANTIATE_TEST_SUITE_P (ErrorReporter, ReportedMessages, ::testing::Values (
    BoundedCase { "", "" },
    BoundedCase { "short", "short" },
    BoundedCase { std::string (bound, 'a'), std::string (bound, 'a') },
    BoundedCase { std::string (bound + 1, 'a'), std::string (bound, 'a') + "\xe2\x80\xa6 [truncated, 8193 bytes]" },
    // The bound falls inside a character: the whole character goes.
    BoundedCase { "a" + repeated (e, bound / 2), "a" + repeated (e, bound / 2 - 1) + "\xe2\x80\xa6 [truncated, 8193 bytes]" },
    BoundedCase { "ab" + repeated (clef, bound / 4), "ab" + repeated (clef, bound / 4 - 1) + "\xe2\x80\xa6 [truncated, 8194 bytes]" }));

TEST (ErrorReporter, keeps_a_bounded_number_of_events_of_bounded_size)
{
    auto& reporter = bindings::ErrorReporter::get();
    // 150 reports of over 64 KiB each. The oldest are dropped first, so with maximumKeptEvents
    // kept, the first is the one numbered 50.
    for (int i = 0; i < 150; ++i)
        reporter.captureError ("custom", std::to_string (i) + std::string (64 * 1024, 'x'));

    const auto events = reporter.getEvents();
    ASSERT_EQ (events.size(), bindings::ErrorReporter::maximumKeptEvents);
    EXPECT_EQ (events.front().message.substr (0, 3), "50x");
    EXPECT_EQ (events.back().message.substr (0, 4), "149x");
    for (const auto& event : events)
        EXPECT_LE (event.message.size(), bindings::ErrorReporter::maximumMessageBytes + 32);
}

} // namespace
} // namespace revura
