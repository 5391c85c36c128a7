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

struct AccountPageFunctions : ::testing::Test
{
    AccountPageFunctions()
    {
        test.openView();
        connection = test.processor().onAuthCredentialsChanged ([this] (std::string text) { signalled.push_back (std::move (text)); });
    }

    std::string call (const std::string& function, const nlohmann::json& params)
    {
        const auto scripts = test.call (function, params);
        return scripts.empty() ? std::string() : ProcessorWithViews::settlement (scripts.back());
    }

    std::string callAndAwait (const std::string& function, const nlohmann::json& params)
    {
        test.call (function, params);
        return ProcessorWithViews::settlement (test.awaitSettled());
    }

    ProcessorWithViews test;
    std::vector<std::string> signalled;
    SignalConnection connection;
};

TEST_F (AccountPageFunctions, reading_no_credentials_gives_the_empty_text_and_still_signals)
{
    EXPECT_EQ (callAndAwait ("__getAuthCredentials__", nlohmann::json::array()), ProcessorWithViews::resolves (""));
    EXPECT_EQ (signalled, std::vector<std::string> { "" });
}

TEST_F (AccountPageFunctions, stored_credentials_are_read_back_and_signalled_before_the_reply)
{
    const std::string credentials = R"({"token":"abc","refresh":"d\u00e9f"})";
    EXPECT_EQ (callAndAwait ("__storeAuthCredentials__", { credentials }), ProcessorWithViews::resolves (nullptr));
    EXPECT_EQ (signalled, std::vector<std::string> { credentials });

    EXPECT_EQ (callAndAwait ("__getAuthCredentials__", nlohmann::json::array()), ProcessorWithViews::resolves (credentials));
    EXPECT_EQ (signalled, (std::vector<std::string> { credentials, credentials }));
}

TEST_F (AccountPageFunctions, credentials_must_be_text)
{
    EXPECT_EQ (call ("__storeAuthCredentials__", nlohmann::json::array()), ProcessorWithViews::rejects ("Invalid arguments"));
    EXPECT_EQ (call ("__storeAuthCredentials__", { 42 }), ProcessorWithViews::rejects ("Value is not a string"));
    EXPECT_TRUE (signalled.empty());
}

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

struct SoundsFolder : AccountPageFunctions
{
    SoundsFolder() { root.createDirectory(); }
    ~SoundsFolder() override { root.deleteRecursively(); }

    juce::File root = juce::File::createTempFile ("root");
    folders::ScopedKnownFolders knownFolders { folders::KnownFolderLocations::underRoot (root.getFullPathName().toStdString()) };
    juce::File defaultFolder = root.getChildFile ("home/Documents/Revura");
};

TEST_F (SoundsFolder, the_user_s_folder_is_held_until_cleared)
{
    EXPECT_EQ (call ("__setUser__", { "user-1", "folder-A", "Staging" }), ProcessorWithViews::resolves (nullptr));
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "kit/a.wav", "RevuraFolder" }),
               ProcessorWithViews::resolves (defaultFolder.getChildFile ("kit/a.wav").getFullPathName().toStdString()));

    EXPECT_EQ (call ("__clearUser__", nlohmann::json::array()), ProcessorWithViews::resolves (nullptr));
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "kit/a.wav", "RevuraFolder" }), ProcessorWithViews::rejects ("Revura folder is not available"));
}

TEST_F (SoundsFolder, a_failed_lookup_keeps_the_folder_held_before)
{
    ASSERT_EQ (call ("__setUser__", { "user-1", "folder-A", "production" }), ProcessorWithViews::resolves (nullptr));
    const auto failed = call ("__setUser__", { "", "folder-A", "production" });
    EXPECT_NE (failed.find (".reject("), std::string::npos) << failed;
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "a.wav", "RevuraFolder" }),
               ProcessorWithViews::resolves (defaultFolder.getChildFile ("a.wav").getFullPathName().toStdString()));
}

TEST_F (SoundsFolder, identifiers_must_be_three_texts)
{
    EXPECT_EQ (call ("__setUser__", { "user-1", "folder-A" }), ProcessorWithViews::rejects ("invalid arguments"));
    EXPECT_EQ (call ("__setUser__", { "user-1", 2, "staging" }), ProcessorWithViews::rejects ("Value is not a string"));
    EXPECT_EQ (call ("__resolveFilePathOnDisk__", { "a.wav", "RevuraFolder" }), ProcessorWithViews::rejects ("Revura folder is not available"));
}

TEST_F (AccountPageFunctions, reported_errors_are_kept_as_error_events)
{
    const auto message = "page failed " + juce::Uuid().toString().toStdString();
    EXPECT_EQ (call ("__reportError__", { message, "ignored" }), ProcessorWithViews::resolves (nullptr));
    const auto events = bindings::ErrorReporter::get().getEvents();
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (events.back().message, message);
    EXPECT_EQ (events.back().logger, "custom");
    EXPECT_EQ (events.back().level, "error");

    EXPECT_EQ (call ("__reportError__", { 1 }), ProcessorWithViews::rejects ("Invalid arguments"));
}

} // namespace
} // namespace revura
