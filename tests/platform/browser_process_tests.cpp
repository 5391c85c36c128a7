/*
 * Starts a helper process through HelperBrowserView, mostly a fake helper built for tests, and
 * checks the contract between view and helper. Options reach the helper, calls queue until it is
 * ready, and resource requests, navigation, cookie deletion and drags get answers. Every way the
 * helper can end is reported through the exit callback. Recorder turns each callback into a field
 * the tests read, and pumpUntil drives the view's event handling until a condition holds,
 * returning whether it did. With the fake helper, evaluated script strings act as commands, and
 * its replies arrive as page messages after an initial created message.
 */
#include "EventPump.h"
#include "revura/browser/HelperBrowserView.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

using namespace revura::browser;
using revura::browser::testing::pumpUntil;

namespace
{
// Records everything a view reports.
struct Recorder
{
    // Page messages in arrival order; tests index them by position, with the created message at 0.
    std::vector<std::string> messages;
    std::vector<std::string> loads;
    // Stays 0 until the helper reports its window, which is how a test tells whether start-up got
    // that far.
    std::uint64_t windowId = 0;
    // Empty until the helper's end is reported; then holds whether it exited or was signalled, and
    // the number.
    std::optional<HelperExitStatus> exit;
    std::vector<std::pair<HelperLogLevel, std::string>> logs;
    // When empty, resource requests are answered with std::nullopt, which the helper sees as
    // missing.
    std::function<std::optional<BrowserResource> (std::string_view)> provider;
    // Returns true when it keeps the answer function to call later; returning false leaves the
    // request to provider, as the /now request below shows.
    std::function<bool (std::string_view, ResourceAnswerFunction)> laterProvider;

    BrowserViewCallbacks callbacks()
    {
        BrowserViewCallbacks callbacks {
            [this] (std::uint64_t id) { windowId = id; },
            [this] (std::string_view text) { messages.emplace_back (text); },
            [this] (std::string_view path) { return provider ? provider (path) : std::nullopt; },
            [this] (std::string_view uri) { loads.emplace_back (uri); },
            [this] (const HelperExitStatus& status) { exit = status; },
        };
        callbacks.onHelperLog = [this] (HelperLogLevel level, std::string_view text) { logs.emplace_back (level, text); };
        // The && keeps an empty laterProvider from being called and yields false, so the view
        // falls back to the synchronous provider.
        callbacks.onResourceRequestLater = [this] (std::string_view path, ResourceAnswerFunction answer)
        {
            return laterProvider && laterProvider (path, std::move (answer));
        };
        return callbacks;
    }
};

BrowserViewOptions testOptions()
{
    BrowserViewOptions options;
    options.userAgent = "Test/1.0";
    return options;
}

class BrowserProcessTest : public ::testing::Test
{
protected:
    // Extra arguments go to the helper program, for example to make the fake helper fail at start
    // or ignore a closed channel.
    std::unique_ptr<HelperBrowserView> start (std::vector<std::string> extraArguments = {})
    {
        return std::make_unique<HelperBrowserView> (REVURA_FAKE_HELPER_PATH, testOptions(), recorder.callbacks(), extraArguments);
    }

    // The count includes the created message, so waiting for n + 1 means n replies beyond it.
    bool waitForMessages (std::unique_ptr<HelperBrowserView>& view, std::size_t count)
    {
        return pumpUntil (view, [&] { return recorder.messages.size() >= count; });
    }

    // Signal 0 only probes for the process; an unreaped zombie still answers it, so ESRCH also
    // shows that the helper was reaped.
    bool processIsGone (pid_t pid) { return ::kill (pid, 0) != 0 && errno == ESRCH; }

    Recorder recorder;
};
} // namespace

TEST_F (BrowserProcessTest, helper_gets_the_options_and_reports_its_window)
{
    auto view = start();
    ASSERT_TRUE (pumpUntil (view, [&] { return recorder.windowId != 0; }));

    // The created message echoes the user agent from testOptions and the default private origin,
    // showing that both options reached the helper.
    EXPECT_EQ (recorder.messages.at (0), "created:Test/1.0:revura://dedivu.local");
    EXPECT_EQ (recorder.windowId, 4242u);
    EXPECT_TRUE (view->isReady());
    EXPECT_EQ (view->nativeWindow(), 4242u);
}

TEST_F (BrowserProcessTest, calls_made_before_ready_arrive_in_order)
{
    auto view = start();
    // Both calls are made before the helper reports ready; they must arrive after created, in call
    // order.
    view->evaluateJavascript ("one");
    view->evaluateJavascript ("two");
    ASSERT_TRUE (waitForMessages (view, 3));

    EXPECT_EQ (recorder.messages[1], "one");
    EXPECT_EQ (recorder.messages[2], "two");
}

TEST_F (BrowserProcessTest, helper_environment_is_cleaned_and_forces_x11)
{
    ::setenv ("LD_LIBRARY_PATH", "/opt/host-only/lib", 1);
    ::setenv ("REVURA_HOST_SECRET", "do-not-pass", 1);
    // The two variables are set in the host only for the helper's start and are removed again
    // afterwards, so later tests do not inherit them.
    auto view = start();
    view->evaluateJavascript ("env");
    ASSERT_TRUE (waitForMessages (view, 2));
    ::unsetenv ("LD_LIBRARY_PATH");
    ::unsetenv ("REVURA_HOST_SECRET");

    const auto& environment = recorder.messages[1];
    // The search includes the newline so that only a whole GDK_BACKEND=x11 entry matches, not a
    // longer value.
    EXPECT_NE (environment.find ("GDK_BACKEND=x11\n"), std::string::npos);
    EXPECT_EQ (environment.find ("LD_LIBRARY_PATH"), std::string::npos);
    EXPECT_EQ (environment.find ("REVURA_HOST_SECRET"), std::string::npos);
}

TEST_F (BrowserProcessTest, helper_inherits_only_standard_streams_and_its_channel)
{
    // A descriptor the host leaked without close-on-exec must not reach the helper.
    const auto leaked = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (leaked, 0);

    auto view = start();
    view->evaluateJavascript ("fds");
    ASSERT_TRUE (waitForMessages (view, 2));
    ::close (leaked);

    // 0, 1 and 2 are the standard streams and 3 is the channel; the leaked /dev/null descriptor
    // would add another number.
    EXPECT_EQ (recorder.messages[1], "0 1 2 3 ");
}

TEST_F (BrowserProcessTest, resource_requests_are_answered_by_the_provider)
{
    // Three outcomes: a body of 3 * 1024 * 1024 = 3145728 bytes, std::nullopt for a missing path,
    // and a throw that the view must catch.
    recorder.provider = [] (std::string_view path) -> std::optional<BrowserResource>
    {
        if (path == "/index.html")
            return BrowserResource { std::vector<std::uint8_t> (3 * 1024 * 1024, 'x'), "text/html" };
        if (path == "/throws")
            throw std::runtime_error ("provider failure");
        return std::nullopt;
    };

    auto view = start();
    for (auto path : { "/index.html", "/missing", "/throws" })
        view->evaluateJavascript (std::string ("request:") + path);
    ASSERT_TRUE (waitForMessages (view, 4));

    // Each answer reads found or missing, then the MIME type, then the body size in bytes.
    EXPECT_EQ (recorder.messages[1], "answer:77:found:text/html:3145728");
    EXPECT_EQ (recorder.messages[2], "answer:77:missing::0");
    EXPECT_EQ (recorder.messages[3], "answer:77:missing::0") << "a throwing provider fails the request";
}

// A slow resource is answered after the request was handed on; the first answer is the one sent.
TEST_F (BrowserProcessTest, resource_requests_taken_for_later_are_answered_once_whenever_the_answer_comes)
{
    // Holds the answer functions handed over, so the test can answer after the request has been
    // passed on.
    std::vector<ResourceAnswerFunction> held;
    recorder.provider = [] (std::string_view) { return BrowserResource { { 1, 2 }, "text/html" }; };
    recorder.laterProvider = [&] (std::string_view path, ResourceAnswerFunction answer)
    {
        if (path == "/throws")
            throw std::runtime_error ("provider failure");
        if (path != "/later")
            return false;
        held.push_back (std::move (answer));
        return true;
    };

    auto view = start();
    view->evaluateJavascript ("request:/later");
    view->evaluateJavascript ("request:/now");
    ASSERT_TRUE (waitForMessages (view, 2));
    ASSERT_EQ (held.size(), 1u);
    EXPECT_EQ (recorder.messages[1], "answer:77:found:text/html:2") << "the page's own files go on being answered";

    // The second call on the same answer must be ignored; otherwise it would show up as message 3
    // instead of the /throws answer.
    held.front() (BrowserResource { { 1, 2, 3 }, "audio/wav" });
    held.front() (std::nullopt);
    // A throw from laterProvider fails the request as missing, just as a throw from the
    // synchronous provider does.
    view->evaluateJavascript ("request:/throws");
    ASSERT_TRUE (waitForMessages (view, 4));
    EXPECT_EQ (recorder.messages[2], "answer:77:found:audio/wav:3");
    EXPECT_EQ (recorder.messages[3], "answer:77:missing::0") << "a throwing provider fails the request, and only once";

    // A plain command afterwards shows that no stray answer is queued: message 4 must be its echo.
    view->evaluateJavascript ("after");
    ASSERT_TRUE (waitForMessages (view, 5));
    EXPECT_EQ (recorder.messages[4], "after");

    // An answer coming after the view is gone does nothing: it neither throws nor touches the
    // view or its channel, which are freed (the sanitizer build reports any such use).
    view->evaluateJavascript ("request:/later");
    // Waits until the second /later request is held, so an answer is outstanding when the view is
    // destroyed.
    ASSERT_TRUE (pumpUntil (view, [&] { return held.size() == 2; }));
    const auto messagesBefore = recorder.messages.size();
    view.reset();
    EXPECT_NO_THROW (held.back() (std::nullopt));
    EXPECT_EQ (recorder.messages.size(), messagesBefore);
}

TEST_F (BrowserProcessTest, navigation_state_and_cookie_deletion_come_back_from_the_helper)
{
    auto view = start();
    // Before any navigation the view reports no back history.
    EXPECT_FALSE (view->navigationState().canGoBack);

    std::optional<bool> deleted;
    view->navigate ("revura://dedivu.local/page");
    view->deleteAllCookies ([&] (bool result) { deleted = result; });
    // Waiting for both the cookie result and the load ensures that both replies were handled
    // before the navigation state is read.
    ASSERT_TRUE (pumpUntil (view, [&] { return deleted.has_value() && ! recorder.loads.empty(); }));

    EXPECT_TRUE (*deleted);
    EXPECT_EQ (recorder.loads.at (0), "revura://dedivu.local/page");
    // canGoBack turns true only after events were pumped, so navigationState reflects what the
    // helper reported.
    EXPECT_TRUE (view->navigationState().canGoBack);
    EXPECT_FALSE (view->navigationState().canGoForward);
}

TEST_F (BrowserProcessTest, each_drag_is_answered_with_its_own_result)
{
    auto view = start();
    std::optional<bool> first, second;
    view->startDrag ({ "file:///tmp/a.wav", "", "data" }, [&] (bool dropped) { first = dropped; });
    // Two drags are outstanding at once; each result must reach its own callback, true for the
    // first and false for the one marked cancel.
    view->startDrag ({ "", "cancel", "" }, [&] (bool dropped) { second = dropped; });
    ASSERT_TRUE (pumpUntil (view, [&] { return first.has_value() && second.has_value(); }));
    EXPECT_TRUE (*first);
    EXPECT_FALSE (*second);
}

TEST_F (BrowserProcessTest, crashed_helper_is_reported_and_calls_are_dropped_afterwards)
{
    auto view = start();
    ASSERT_TRUE (waitForMessages (view, 1));

    std::optional<bool> cookiesDeleted, dropped;
    // The checks below expect crash to end the fake helper with SIGABRT; the two requests that
    // follow are never answered by it.
    view->evaluateJavascript ("crash");
    view->deleteAllCookies ([&] (bool result) { cookiesDeleted = result; });
    view->startDrag ({ "", "text", "" }, [&] (bool result) { dropped = result; });
    ASSERT_TRUE (pumpUntil (view, [&] { return recorder.exit.has_value(); }));

    EXPECT_EQ (recorder.exit->kind, HelperExitStatus::Kind::signalled);
    EXPECT_EQ (recorder.exit->number, SIGABRT);
    EXPECT_EQ (cookiesDeleted, std::optional<bool> (false)) << "an unanswered request is settled when the helper goes";
    EXPECT_EQ (dropped, std::optional<bool> (false)) << "an unfinished drag is settled when the helper goes";
    EXPECT_FALSE (view->isReady());
    // With the helper gone, calls fail at once: evaluateJavascript returns false and
    // deleteAllCookies calls back with false without any pumping.
    EXPECT_FALSE (view->evaluateJavascript ("after"));
    std::optional<bool> later;
    view->deleteAllCookies ([&] (bool result) { later = result; });
    EXPECT_EQ (later, std::optional<bool> (false));
}

TEST_F (BrowserProcessTest, descriptor_goes_quiet_once_the_loss_is_reported)
{
    auto view = start();
    ASSERT_TRUE (waitForMessages (view, 1));
    view->evaluateJavascript ("exit:3");
    ASSERT_TRUE (pumpUntil (view, [&] { return recorder.exit.has_value(); }));

    // An event loop that still watches the descriptor must not be woken again and again.
    pollfd readable { view->eventFd(), POLLIN, 0 };
    // A zero timeout makes poll return at once, and 0 means the descriptor no longer reads as
    // ready after the exit was reported.
    EXPECT_EQ (::poll (&readable, 1, 0), 0);
    EXPECT_EQ (recorder.exit->describe(), "helper exited with status 3");
}

TEST_F (BrowserProcessTest, writing_to_a_dead_helper_raises_no_sigpipe_in_the_host)
{
    auto view = start();
    ASSERT_TRUE (waitForMessages (view, 1));
    const auto pid = view->helperPid();

    ::kill (pid, SIGKILL);
    siginfo_t info {};
    // WNOWAIT leaves the child unreaped, so the view cannot yet know that it ended, and the next
    // write goes into a closed channel.
    ASSERT_EQ (::waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOWAIT), 0); // dead, not yet reaped

    EXPECT_FALSE (view->evaluateJavascript ("into the void")); // with SIGPIPE this process would die here
    ASSERT_TRUE (pumpUntil (view, [&] { return recorder.exit.has_value(); }));
    EXPECT_EQ (recorder.exit->number, SIGKILL);
}

TEST_F (BrowserProcessTest, helper_that_stops_reading_is_given_up_instead_of_blocking_forever)
{
    auto view = start();
    ASSERT_TRUE (waitForMessages (view, 1));
    view->evaluateJavascript ("stop-reading");

    // Far more than the socket buffers hold: the write has to wait for the helper, which never reads.
    EXPECT_FALSE (view->evaluateJavascript (std::string (32 * 1024 * 1024, ' ')));
    ASSERT_TRUE (pumpUntil (view, [&] { return recorder.exit.has_value(); }));
    // The blocked write is given up by killing the helper, and that end is reported like any
    // other.
    EXPECT_EQ (recorder.exit->number, SIGKILL);
}

TEST_F (BrowserProcessTest, killed_helper_is_reported_with_its_signal)
{
    auto view = start();
    ASSERT_TRUE (waitForMessages (view, 1));

    ::kill (view->helperPid(), SIGKILL);
    ASSERT_TRUE (pumpUntil (view, [&] { return recorder.exit.has_value(); }));

    EXPECT_EQ (recorder.exit->describe(), "helper killed by signal 9 (Killed)");
    EXPECT_TRUE (processIsGone (view->helperPid())) << "the helper was reaped";
}

TEST_F (BrowserProcessTest, helper_failing_at_start_up_is_reported_with_its_status)
{
    // The fake helper exits with status 7 before reporting a window, so windowId stays 0.
    auto view = start ({ "--exit-at-start=7" });
    ASSERT_TRUE (pumpUntil (view, [&] { return recorder.exit.has_value(); }));

    EXPECT_EQ (recorder.exit->kind, HelperExitStatus::Kind::exited);
    EXPECT_EQ (recorder.exit->number, 7);
    EXPECT_EQ (recorder.windowId, 0u);
}

TEST_F (BrowserProcessTest, helper_sending_a_malformed_frame_is_dropped_and_reported)
{
    auto view = start();
    // garbage makes the helper send a frame that the view cannot parse; the view kills the helper,
    // so never seen gets no reply.
    view->evaluateJavascript ("garbage");
    view->evaluateJavascript ("never seen");
    ASSERT_TRUE (pumpUntil (view, [&] { return recorder.exit.has_value(); }));

    EXPECT_EQ (recorder.exit->kind, HelperExitStatus::Kind::signalled);
    EXPECT_EQ (recorder.exit->number, SIGKILL);
    EXPECT_FALSE (view->evaluateJavascript ("after"));
    ASSERT_FALSE (recorder.logs.empty());
    EXPECT_EQ (recorder.logs.front().first, HelperLogLevel::error);
    EXPECT_TRUE (recorder.logs.front().second.starts_with ("dropping the helper after a bad message: ")) << recorder.logs.front().second;
}

// Whatever the helper and its processes print goes to the log a message at a time with a level,
// the last words of a helper that ends included; the host's own standard error gets none of it.
TEST_F (BrowserProcessTest, helper_output_reaches_the_log_with_levels_and_never_the_hosts_stderr)
{
    const std::string folder = std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "/tmp";
    auto capture = folder + "/helper-stderr-XXXXXX";
    // mkstemp rewrites the XXXXXX in place, which is why it gets the string's writable buffer.
    const auto captured = ::mkstemp (capture.data());
    ASSERT_GE (captured, 0) << capture;
    ::unlink (capture.c_str());
    // The host's stderr is saved, then descriptor 2 is pointed at the nameless file, so anything
    // written there by the helper can be measured.
    const auto hostStderr = ::dup (STDERR_FILENO);
    ::dup2 (captured, STDERR_FILENO);

    auto view = start();
    // Two GLib-style lines, the first followed by a tab-led continuation that is joined onto it
    // with one space, then an unprefixed line.
    view->evaluateJavascript ("stderr:(fake:1): Gtk-WARNING **: 10:00:00.000: Locale not supported by C library.\n"
                              "\tUsing the fallback 'C' locale.\n(fake:1): GLib-GIO-CRITICAL **: 10:00:00.001: broken\nplain words\n");
    // Standard output is logged too; the \r and the empty line that follows produce no entries.
    view->evaluateJavascript ("stdout:(fake:1): Gtk-Message: 10:00:00.002: on standard output\r\n\n");
    // 5000 bytes on one line are split at HelperOutputLines::maxLineBytes into two warn entries.
    view->evaluateJavascript ("stderr:" + std::string (5000, 'x'));
    view->evaluateJavascript ("exit:0");
    const auto ended = pumpUntil (view, [&] { return recorder.exit.has_value(); });

    ::dup2 (hostStderr, STDERR_FILENO);
    ::close (hostStderr);
    // The assertion waits until stderr is restored, so a failure message still reaches the real
    // standard error.
    ASSERT_TRUE (ended);
    // Seeking to the end returns the file size; 0 means nothing was written into the host's
    // standard error.
    EXPECT_EQ (::lseek (captured, 0, SEEK_END), 0) << "the helper wrote into the host's standard error";
    ::close (captured);

    // GLib's WARNING maps to warn, CRITICAL to error and Message to info; unprefixed lines default
    // to warn.
    const std::vector<std::pair<HelperLogLevel, std::string>> expected {
        { HelperLogLevel::warn, "(fake:1): Gtk-WARNING **: 10:00:00.000: Locale not supported by C library. Using the fallback 'C' locale." },
        { HelperLogLevel::error, "(fake:1): GLib-GIO-CRITICAL **: 10:00:00.001: broken" },
        { HelperLogLevel::warn, "plain words" },
        { HelperLogLevel::info, "(fake:1): Gtk-Message: 10:00:00.002: on standard output" },
        { HelperLogLevel::warn, std::string (HelperOutputLines::maxLineBytes, 'x') },
        { HelperLogLevel::warn, std::string (5000 - HelperOutputLines::maxLineBytes, 'x') },
    };
    EXPECT_EQ (recorder.logs, expected);
}

TEST (HelperOutputLevels, follow_glib_prefixes_and_default_to_warnings)
{
    // A level is taken only from a domain-LEVEL token at the start or after the (prog:pid): part;
    // a Message with stars, or such a token inside other text, falls back to warn.
    const std::vector<std::pair<std::string, HelperLogLevel>> cases {
        { "(prog:12): Gtk-ERROR **: 10:00:00.000: fatal", HelperLogLevel::error },
        { "GLib-CRITICAL **: 10:00:00.000: no program name", HelperLogLevel::error },
        { "(prog:12): WARNING **: 10:00:00.000: no domain", HelperLogLevel::warn },
        { "(prog:12): GLib-GIO-Message: 10:00:00.000: said", HelperLogLevel::info },
        { "(prog:12): Gdk-INFO: 10:00:00.000: told", HelperLogLevel::info },
        { "(prog:12): Gtk-DEBUG: 10:00:00.000: traced", HelperLogLevel::debug },
        { "(prog:12): Gtk-Message **: 10:00:00.000: stars where none belong", HelperLogLevel::warn },
        { "Segmentation fault", HelperLogLevel::warn },
        { "text mentioning Gtk-DEBUG: later", HelperLogLevel::warn },
        { "", HelperLogLevel::warn },
    };
    for (const auto& [line, level] : cases)
        EXPECT_EQ (levelOfHelperOutput (line), level) << line;
}

TEST_F (BrowserProcessTest, real_helper_without_a_display_reports_its_failure)
{
    // DISPLAY is saved and removed only around construction, so the real helper starts without a
    // display while later tests get it back.
    const std::string display = std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "";
    ::unsetenv ("DISPLAY");
    auto view = std::make_unique<HelperBrowserView> (REVURA_WEBVIEW_HELPER_PATH, testOptions(), recorder.callbacks());
    if (! display.empty())
        ::setenv ("DISPLAY", display.c_str(), 1);

    ASSERT_TRUE (pumpUntil (view, [&] { return recorder.exit.has_value(); }));
    EXPECT_EQ (recorder.exit->kind, HelperExitStatus::Kind::exited);
    // Any nonzero status counts, since the test checks only that the failure is reported.
    EXPECT_NE (recorder.exit->number, 0);
}

TEST_F (BrowserProcessTest, missing_helper_program_throws_instead_of_starting)
{
    // A missing program makes the constructor throw BrowserProcessError instead of reporting an
    // exit later.
    EXPECT_THROW (HelperBrowserView ("/nonexistent/revura-webview-helper", testOptions(), {}), BrowserProcessError);
}

TEST_F (BrowserProcessTest, unsafe_options_are_refused_before_anything_starts)
{
    auto badOrigin = testOptions();
    badOrigin.privateOrigin = "https://example.com";
    // Invalid options make the constructor throw std::invalid_argument, using the same rules as
    // the validator tests.
    EXPECT_THROW (HelperBrowserView (REVURA_FAKE_HELPER_PATH, badOrigin, {}), std::invalid_argument);

    auto badHandler = testOptions();
    badHandler.messageHandlerName = "x;alert(1)";
    EXPECT_THROW (HelperBrowserView (REVURA_FAKE_HELPER_PATH, badHandler, {}), std::invalid_argument);
}

TEST_F (BrowserProcessTest, helper_exits_when_the_view_closes_the_channel)
{
    auto view = start();
    ASSERT_TRUE (waitForMessages (view, 1));
    const auto pid = view->helperPid();

    // Destroying the view closes the channel and reaps the helper, so its pid is gone as soon as
    // reset returns.
    view.reset();

    EXPECT_TRUE (processIsGone (pid)) << "destroying the view reaps the helper";
}

TEST_F (BrowserProcessTest, helper_that_ignores_the_closed_channel_is_killed_without_hanging)
{
    // With this flag the fake helper keeps running after the channel closes; destruction must
    // still return and leave no process behind.
    auto view = start ({ "--ignore-end-of-stream" });
    ASSERT_TRUE (waitForMessages (view, 1));
    const auto pid = view->helperPid();

    view.reset();

    EXPECT_TRUE (processIsGone (pid));
}

TEST_F (BrowserProcessTest, a_callback_may_destroy_the_view_in_the_middle_of_a_batch)
{
    std::unique_ptr<HelperBrowserView> view;
    int seen = 0;
    auto callbacks = recorder.callbacks();
    // The view is destroyed from inside a page message while about 50 flood messages are still
    // queued; delivery must stop at once.
    callbacks.onPageMessage = [&] (std::string_view text)
    {
        if (text.starts_with ("flood") && ++seen == 3)
            view.reset();
    };
    view = std::make_unique<HelperBrowserView> (REVURA_FAKE_HELPER_PATH, testOptions(), callbacks);
    view->evaluateJavascript ("flood:50");

    // The view is passed by reference and becomes null inside a callback, so the pump must stop
    // without touching the freed view.
    pumpUntil (view, [&] { return view == nullptr; });

    EXPECT_EQ (view, nullptr);
    EXPECT_EQ (seen, 3) << "no message is delivered after the view is gone";
}
