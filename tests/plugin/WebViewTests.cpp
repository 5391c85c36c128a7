/*
 * Tests the WebView holder against fake browser views. The fixture's factory counts the views it
 * makes, keeps the options of the last one, and gives the test a pointer to the newest
 * ObservedBrowserView, which writes every evaluated script into a shared list. Tests drive that
 * fake (becomeReady, postPageMessage, requestResource, loseHelper, logFromHelper) and check the
 * holder's signals, the scripts it runs, its log lines and how it answers resource requests.
 * User-file requests go through a ReadGate, which holds each read made off the message thread
 * until the test opens it. That lets tests see what happens to the read under way, and to queued
 * reads, when a view or the whole holder goes away.
 */
#include "LogCapture.h"
#include "MessageLoop.h"
#include "ObservedBrowserView.h"
#include "ScopedTemporaryDirectory.h"
#include "plugin/webview/WebView.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>

namespace revura
{
namespace
{
using test::LogCapture;
using test::ObservedBrowserView;

struct WebViewTest : ::testing::Test
{
    WebViewTest() { useFakeViews (webView); }

    // This is a separate method so a test that builds its own holder can fit it with the same fake
    // factory.
    void useFakeViews (WebView& holder)
    {
        holder.setViewFactory ([this] (const browser::BrowserViewOptions& options, browser::BrowserViewCallbacks callbacks)
        {
            // Only the newest view is kept in fake. The raw pointer dangles once the holder
            // releases that view, so tests use it only while the view they made still exists.
            ++viewsMade;
            madeWith = options;
            // The fake shares the scripts list, so scripts it evaluated can still be read after
            // the holder has released it.
            auto view = std::make_unique<ObservedBrowserView> (scripts, std::move (callbacks));
            fake = view.get();
            return view;
        });
    }

    // The arguments come back as the userDataFolder, as the name and version in the user agent,
    // and as the cacheFolder.
    WebView webView { "/tmp/profiles/wv/host", "Revura Plugin Dedivu", "0.9.0", "/tmp/caches/wv/host" };
    ObservedBrowserView::Scripts scripts = std::make_shared<std::vector<std::string>>();
    ObservedBrowserView* fake = nullptr;
    browser::BrowserViewOptions madeWith;
    int viewsMade = 0;
};

TEST_F (WebViewTest, user_agent_is_name_slash_version_system_and_host)
{
    // The name and version match the fixture's holder, so the create test can compare its options
    // with this agent.
    const auto agent = WebView::buildUserAgent ("Revura Plugin Dedivu", "0.9.0");
    const auto system = juce::SystemStats::getOperatingSystemName().toStdString();
    EXPECT_TRUE (agent.starts_with ("Revura Plugin Dedivu/0.9.0 (" + system + ") ")) << agent;
    // No '%' may appear anywhere in the agent.
    EXPECT_EQ (agent.find ('%'), std::string::npos) << agent;
}

TEST_F (WebViewTest, create_makes_one_view_with_the_holders_options)
{
    EXPECT_FALSE (webView.isCreated());
    webView.create();
    // The second create() makes no view: viewsMade stays 1.
    webView.create();

    EXPECT_EQ (viewsMade, 1);
    EXPECT_TRUE (webView.isCreated());
    // A view counts as created at once, but it is ready only after the fake reports becomeReady.
    EXPECT_FALSE (webView.isReady());
    EXPECT_EQ (madeWith.userAgent, WebView::buildUserAgent ("Revura Plugin Dedivu", "0.9.0"));
    EXPECT_EQ (madeWith.userDataFolder, "/tmp/profiles/wv/host");
    EXPECT_EQ (madeWith.cacheFolder, "/tmp/caches/wv/host");
    EXPECT_TRUE (madeWith.transparentBackground);
    EXPECT_FALSE (madeWith.enableDebugMode);
}

// The page functions must be in place before the first document loads.
TEST_F (WebViewTest, created_signal_runs_when_the_window_exists_and_the_page_loads_after_it)
{
    int created = 0;
    // 99 is a sentinel. The slot overwrites it, so reading 0 afterwards proves that the slot ran
    // and that no navigation had happened yet.
    std::size_t navigationsDuringSlot = 99;
    const auto connection = webView.onCreated.connect ([&] (PageView& view)
    {
        ++created;
        navigationsDuringSlot = fake->navigations.size();
        // The binding replies "ok". The page message further down calls it.
        view.bind ("__f__", [] (const nlohmann::json&, PageView::Reply reply) { reply ("ok", {}); });
    });

    webView.create();
    EXPECT_EQ (created, 0);

    // The fake becomes ready with window handle 0x1234, which nativeWindow() then returns.
    fake->becomeReady (0x1234);
    EXPECT_EQ (created, 1);
    EXPECT_EQ (navigationsDuringSlot, 0u);
    EXPECT_EQ (fake->navigations, std::vector<std::string> { "revura://dedivu.local/" });
    EXPECT_TRUE (webView.isReady());
    EXPECT_EQ (webView.nativeWindow(), 0x1234u);

    // Messages of the page reach the bound functions.
    scripts->clear();
    fake->postPageMessage (R"({"id":2,"fn":"__f__","params":[]})");
    ASSERT_EQ (scripts->size(), 1u);
    // The reply reaches the page as a script that resolves binding 2 (the id the message carried)
    // and then deletes it.
    EXPECT_EQ (scripts->front(), R"(window._fnBindings[2].resolve("ok"); delete window._fnBindings[2];)");
}

TEST_F (WebViewTest, scripts_are_evaluated_only_while_a_view_exists)
{
    // Scripts sent before create() and after destroy() are dropped without error. Only the one
    // sent while the view exists is evaluated.
    webView.evaluateJavascript ("before();");
    webView.create();
    webView.evaluateJavascript ("during();");
    webView.destroy();
    webView.evaluateJavascript ("after();");

    EXPECT_EQ (*scripts, std::vector<std::string> { "during();" });
}

TEST_F (WebViewTest, destroy_announces_before_the_view_is_released)
{
    webView.create();
    bool heldDuringSignal = false;
    // The slot records isCreated() while onDestroyed runs. True shows that the view is still held
    // when the signal fires.
    const auto connection = webView.onDestroyed.connect ([&] { heldDuringSignal = webView.isCreated(); });

    webView.destroy();
    EXPECT_TRUE (heldDuringSignal);
    EXPECT_FALSE (webView.isCreated());
    // currentView() gives a weak handle, and destroy() leaves it expired.
    EXPECT_TRUE (webView.currentView().expired());
}

TEST_F (WebViewTest, resource_requests_of_the_view_are_answered_by_the_page_folder)
{
    // The temporary path is used as a page folder holding index.html.
    const auto root = juce::File::createTempFile ("dist");
    root.getChildFile ("index.html").create();
    root.getChildFile ("index.html").replaceWithText ("page");
    webView.setPageResources (PageResources (root, {}));

    webView.create();
    // "/" is answered from index.html, and synchronously: the fake returns the answer directly.
    const auto resource = fake->requestResource ("/");
    ASSERT_TRUE (resource.has_value());
    EXPECT_EQ (std::string (resource->data.begin(), resource->data.end()), "page");
    root.deleteRecursively();
}

/** Holds the user-file reads of a test until it opens, or until the reader is stopped. A read
    asked on the message thread passes at once (and is noted), so a read that should not be
    there fails the test instead of freezing it.
*/
struct ReadGate
{
    // Each read notes itself and wakes waitUntilEntered under the lock, then blocks until open()
    // or until the token asks to stop. It then reads the real file with the same token.
    std::optional<browser::BrowserResource> read (const juce::File& file, std::stop_token stop)
    {
        {
            std::unique_lock lock (mutex);
            entered = true;
            ++reads;
            names.push_back (file.getFileName().toStdString());
            changed.notify_all();
            // On the message thread the read skips the wait and sets readOnMessageThread, which
            // the tests check.
            if (juce::MessageManager::existsAndIsCurrentThread())
                readOnMessageThread = true;
            else
                changed.wait (lock, stop, [this] { return opened; });
            // This is written on every read, so it reflects the token of the most recent read.
            stoppedWhileHeld = stop.stop_requested();
        }
        // The lock is released before the real read, so open() and the count getters never wait on
        // file reading.
        return PageResources::readUserFile (file, stop);
    }

    void open()
    {
        // Opening is permanent: every later read passes without waiting.
        const std::lock_guard lock (mutex);
        opened = true;
        changed.notify_all();
    }

    void waitUntilEntered()
    {
        std::unique_lock lock (mutex);
        // This returns at once if any read has already entered, because entered is never reset.
        changed.wait (lock, [this] { return entered; });
    }

    int readsBegun()
    {
        const std::lock_guard lock (mutex);
        return reads;
    }

    std::vector<std::string> namesRead()
    {
        const std::lock_guard lock (mutex);
        return names;
    }

    std::mutex mutex;
    std::condition_variable_any changed;
    bool entered = false;
    bool opened = false;
    int reads = 0;
    std::vector<std::string> names; // of the files read, in order
    // These are atomic because the test thread reads them without taking the mutex.
    std::atomic<bool> readOnMessageThread { false };
    std::atomic<bool> stoppedWhileHeld { false };
};

struct UserFileRequest : WebViewTest
{
    UserFileRequest()
    {
        const auto file = juce::File (folder.path().string()).getChildFile ("take 1.wav");
        file.replaceWithText ("take");
        // The route is "/_file/" followed by the whole absolute path as one escaped segment: '/'
        // becomes %2F and space becomes %20, as in the literal paths below.
        route = "/_file/" + juce::URL::addEscapeChars (file.getFullPathName(), false).toStdString();
    }

    UserFileReader::ReadFile gatedReads()
    {
        // Every read the holder's reader makes passes through the gate.
        return [this] (const juce::File& file, std::stop_token stop) { return gate.read (file, std::move (stop)); };
    }

    /** Runs what was posted to the message thread before now. */
    static void runPostedCalls()
    {
        bool reached = false;
        // callAsync queues behind everything posted earlier. Once this call has run, every earlier
        // call has run too, so a second, unwanted answer would already be visible.
        juce::MessageManager::callAsync ([&reached] { reached = true; });
        ASSERT_TRUE (test::runMessageLoopUntil ([&reached] { return reached; }));
    }

    test::ScopedTemporaryDirectory folder;
    std::string route;
    ReadGate gate;
    std::vector<std::optional<browser::BrowserResource>> answers;
};

TEST_F (UserFileRequest, is_read_off_the_message_thread_which_runs_on_meanwhile)
{
    webView.setUserFileReader (gatedReads());
    webView.create();

    // No answer comes synchronously, because the read runs off the message thread.
    fake->requestResource (route, [this] (std::optional<browser::BrowserResource> answer) { answers.push_back (std::move (answer)); });
    ASSERT_TRUE (answers.empty());
    gate.waitUntilEntered();
    // With the read held in the gate, the message loop still runs and delivers nothing. The read
    // does not block the message thread.
    runPostedCalls();
    EXPECT_TRUE (answers.empty());
    EXPECT_FALSE (gate.readOnMessageThread);

    // The page's own files are still answered at once.
    fake->requestResource ("/", [this] (std::optional<browser::BrowserResource> answer) { answers.push_back (std::move (answer)); });
    // The page's own file is answered synchronously while the user-file read is still held.
    EXPECT_EQ (answers.size(), 1u);

    gate.open();
    ASSERT_TRUE (test::runMessageLoopUntil ([this] { return answers.size() == 2; }));
    // After the wanted answer arrives, the posted calls are drained so that a duplicate answer
    // would be caught by the size check.
    runPostedCalls();
    ASSERT_EQ (answers.size(), 2u);
    ASSERT_TRUE (answers.back().has_value());
    EXPECT_EQ (std::string (answers.back()->data.begin(), answers.back()->data.end()), "take");
    // The .wav file is served with the generic octet-stream type.
    EXPECT_EQ (answers.back()->mimeType, "application/octet-stream");
}

TEST_F (UserFileRequest, that_names_no_file_is_answered_once_with_nothing)
{
    webView.create();
    // Three paths go to the reader with no gate: a missing file, a relative path and a device
    // path. Each must get exactly one empty answer.
    for (const auto& path : { route + "-missing", std::string ("/_file/relative%2Fpath.txt"), std::string ("/_file/%2Fdev%2Fzero") })
    {
        answers.clear();
        fake->requestResource (path, [this] (std::optional<browser::BrowserResource> answer) { answers.push_back (std::move (answer)); });
        ASSERT_TRUE (test::runMessageLoopUntil ([this] { return ! answers.empty(); })) << path;
        runPostedCalls();
        ASSERT_EQ (answers.size(), 1u) << path;
        EXPECT_FALSE (answers.front().has_value()) << path;
    }
}

// A request whose path names no file the page may read has nothing to wait for.
TEST_F (UserFileRequest, that_names_no_file_the_page_may_read_is_answered_at_once_without_a_read)
{
    webView.setUserFileReader (gatedReads());
    webView.create();
    // "%2E%2E" decodes to ".." and "a%2Fb" to a name holding a separator. These are rejected
    // before any read, so the answer comes synchronously and the gate counts no read.
    for (const auto* path : { "/_file/relative%2Fpath.txt", "/_file/", "/_audio/%2E%2E", "/_audio/a%2Fb" })
    {
        answers.clear();
        fake->requestResource (path, [this] (std::optional<browser::BrowserResource> answer) { answers.push_back (std::move (answer)); });
        ASSERT_EQ (answers.size(), 1u) << path;
        EXPECT_FALSE (answers.front().has_value()) << path;
    }
    EXPECT_EQ (gate.readsBegun(), 0);
}

// Closing the plug-in must not wait for a large read, nor read what was still queued. (The
// answers the reader then gives find the view gone, which takes none.)
TEST_F (UserFileRequest, destroying_the_holder_stops_the_read_under_way_and_reads_no_queued_one)
{
    // This holder is built without a cache folder, so that it can be destroyed in the middle of
    // the test.
    auto holder = std::make_unique<WebView> ("/tmp/profiles/wv/host", "Revura Plugin Dedivu", "0.9.0");
    useFakeViews (*holder);
    holder->setUserFileReader (gatedReads());
    holder->create();

    fake->requestResource (route, [this] (std::optional<browser::BrowserResource> answer) { answers.push_back (std::move (answer)); });
    // The first request is held in the gate. The second waits in the reader's queue.
    fake->requestResource (route, [this] (std::optional<browser::BrowserResource> answer) { answers.push_back (std::move (answer)); });
    ASSERT_TRUE (answers.empty());
    gate.waitUntilEntered();
    // reset() returns even though the gate never opens, so the holder's destruction stopped the
    // held read instead of waiting for it.
    holder.reset();

    EXPECT_TRUE (gate.stoppedWhileHeld);
    // Exactly one read began: the queued request was never read.
    EXPECT_EQ (gate.readsBegun(), 1);
    runPostedCalls();
    EXPECT_TRUE (answers.empty());
}

// A closed view's queued reads are not read: the next view's first read begins right after the
// read under way, which is stopped.
TEST_F (UserFileRequest, a_closed_views_queued_reads_are_dropped_and_the_next_views_read_comes_next)
{
    const auto next = juce::File (folder.path().string()).getChildFile ("take 2.wav");
    next.replaceWithText ("next");
    webView.setUserFileReader (gatedReads());
    webView.create();
    // Five requests: one is held in the gate and four wait in the queue.
    for (int request = 0; request < 5; ++request)
        fake->requestResource (route, [this] (std::optional<browser::BrowserResource> answer) { answers.push_back (std::move (answer)); });
    gate.waitUntilEntered();

    // Destroying the view drops its four queued reads. The new view's single request is queued
    // behind the held read only.
    webView.destroy();
    webView.create();
    std::vector<std::optional<browser::BrowserResource>> nextAnswers;
    fake->requestResource ("/_file/" + juce::URL::addEscapeChars (next.getFullPathName(), false).toStdString(),
                           [&nextAnswers] (std::optional<browser::BrowserResource> answer) { nextAnswers.push_back (std::move (answer)); });
    gate.open();

    ASSERT_TRUE (test::runMessageLoopUntil ([&nextAnswers] { return ! nextAnswers.empty(); }));
    runPostedCalls();
    // Only two reads ever begin: the held take 1, then the next view's take 2.
    EXPECT_EQ (gate.namesRead(), (std::vector<std::string> { "take 1.wav", "take 2.wav" }));
    ASSERT_EQ (nextAnswers.size(), 1u);
    ASSERT_TRUE (nextAnswers.front().has_value());
    EXPECT_EQ (std::string (nextAnswers.front()->data.begin(), nextAnswers.front()->data.end()), "next");
    EXPECT_TRUE (answers.empty()) << "the closed view takes no answer";
}

TEST_F (WebViewTest, a_view_that_cannot_start_leaves_no_view_and_is_logged)
{
    // The factory throws. create() must catch this, log it and leave no view.
    webView.setViewFactory ([] (const browser::BrowserViewOptions&, browser::BrowserViewCallbacks) -> std::unique_ptr<browser::BrowserView>
    {
        throw std::runtime_error ("cannot start /missing/revura-webview-helper");
    });

    // The mark makes since() return only what is logged after this point.
    const auto mark = LogCapture::get().mark();
    webView.create();
    EXPECT_FALSE (webView.isCreated());
    EXPECT_NE (LogCapture::get().since (mark).find ("[error] Failed to create web view: cannot start /missing/revura-webview-helper"), std::string::npos);
}

TEST_F (WebViewTest, a_lost_helper_is_logged_and_announced_and_the_view_stays_quiet)
{
    webView.create();
    // becomeReady without a handle. After the helper is lost, the window reported must be 0.
    fake->becomeReady();
    int windowGoneAnnounced = 0;
    const auto connection = webView.onHelperExited.connect ([&] { ++windowGoneAnnounced; });

    const auto mark = LogCapture::get().mark();
    // A helper ended by signal 11 is logged as "killed by signal 11".
    fake->loseHelper ({ browser::HelperExitStatus::Kind::signalled, 11 });
    EXPECT_EQ (windowGoneAnnounced, 1);
    EXPECT_NE (LogCapture::get().since (mark).find ("[error] Web view helper ended: helper killed by signal 11"), std::string::npos);

    // The holder still has its view object, but the view is not ready and has no window. Scripts
    // sent to it are dropped without throwing.
    EXPECT_TRUE (webView.isCreated());
    EXPECT_FALSE (webView.isReady());
    EXPECT_EQ (webView.nativeWindow(), 0u);
    EXPECT_NO_THROW (webView.evaluateJavascript ("dropped();"));
}

TEST_F (WebViewTest, what_the_helper_says_is_logged_at_its_level)
{
    webView.create();
    fake->becomeReady();

    struct Case
    {
        browser::HelperLogLevel level;
        const char* line;
    };
    // The helper's warn level is logged as "[warning]". Each line ends in "\r\n", and the braces
    // in the text come through unchanged.
    for (const auto& [level, line] : { Case { browser::HelperLogLevel::trace, "[trace] Web view helper: t {}\r\n" },
                                       Case { browser::HelperLogLevel::debug, "[debug] Web view helper: t {}\r\n" },
                                       Case { browser::HelperLogLevel::info, "[info] Web view helper: t {}\r\n" },
                                       Case { browser::HelperLogLevel::warn, "[warning] Web view helper: t {}\r\n" },
                                       Case { browser::HelperLogLevel::error, "[error] Web view helper: t {}\r\n" } })
    {
        const auto mark = LogCapture::get().mark();
        fake->logFromHelper (level, "t {}");
        const auto log = LogCapture::get().since (mark);
        EXPECT_TRUE (log.ends_with (line)) << log;
    }
}

TEST (WebViewHelper, helper_program_lies_beside_the_module_file)
{
    // The helper is looked for next to the running executable, which here is the test program.
    EXPECT_EQ (WebView::helperProgram(), juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("revura-webview-helper"));
}
} // namespace
} // namespace revura
