// Drives the real helper (GTK + WebKitGTK) under an X display: the page is served through the
// resource provider, posts messages, answers evaluated scripts and fetches a large resource.

#include "EventPump.h"
#include "XEmbedTestHost.h"
#include "XvfbDisplay.h"
#include "revura/browser/HelperBrowserView.h"
#include "revura/process/ProcessTree.h"

#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace revura::browser;
using revura::browser::testing::pumpUntil;
using revura::browser::testing::XEmbedTestHost;
using revura::browser::testing::XvfbDisplay;
using revura::process::childrenOf;
using revura::process::memoryOf;
using revura::process::processTree;

namespace
{
namespace fs = std::filesystem;

constexpr std::size_t bigResourceBytes = 8 * 1024 * 1024 + 3;

std::vector<std::uint8_t> makeBigResource()
{
    std::vector<std::uint8_t> bytes (bigResourceBytes);
    std::mt19937 random (11);
    std::generate (bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t> (random()); });
    return bytes;
}

std::uint32_t fnv1a (const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t hash = 0x811c9dc5u;
    for (auto byte : bytes)
        hash = (hash ^ byte) * 0x01000193u;
    return hash;
}

std::optional<std::vector<std::uint8_t>> readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return std::nullopt;
    return std::vector<std::uint8_t> (std::istreambuf_iterator<char> (in), {});
}

std::string mimeTypeOf (const fs::path& path)
{
    const auto extension = path.extension();
    if (extension == ".html") return "text/html";
    if (extension == ".js") return "application/javascript";
    if (extension == ".css") return "text/css";
    return "application/octet-stream";
}

/** True once `pid` has ended; a child of this process that ended is reaped here. */
bool processIsGone (pid_t pid)
{
    return ::waitpid (pid, nullptr, WNOHANG) == pid || (::kill (pid, 0) != 0 && errno == ESRCH);
}

/** WebKit's processes that this process has inherited from helpers that ended before them. */
std::vector<pid_t> orphanedWebKitProcesses()
{
    auto children = childrenOf (::getpid());
    std::erase_if (children, [] (pid_t pid) { return ! memoryOf (pid).name.starts_with ("WebKit"); });
    return children;
}

/** A web site on 127.0.0.1 (a page's cookies need an http origin: the private origin keeps
    none). "/set" sets a cookie kept for an hour and one for the session; every page stores one
    more from its script, then posts "cookies:" and the cookies it sees. The server keeps the
    Cookie header each request brought.
*/
class CookieSite
{
public:
    CookieSite()
    {
        server.Get (R"(/(set|read))", [this] (const httplib::Request& request, httplib::Response& response)
        {
            {
                const std::lock_guard lock (mutex);
                cookieHeaders.push_back (request.get_header_value ("Cookie"));
            }
            if (request.path == "/set")
            {
                response.set_header ("Set-Cookie", "kept=1; Max-Age=3600; Path=/");
                response.headers.emplace ("Set-Cookie", "session=2; Path=/");
            }
            response.set_content (R"(<!doctype html><script>
                if (location.pathname === '/set') document.cookie = 'fromPage=3; max-age=3600; path=/';
                window.webkit.messageHandlers.revura.postMessage('cookies:' + document.cookie);
                </script>)", "text/html");
        });
        port = server.bind_to_any_port ("127.0.0.1");
        thread = std::thread ([this] { server.listen_after_bind(); });
    }

    ~CookieSite()
    {
        server.stop();
        thread.join();
    }

    std::string url (const std::string& path) const { return "http://127.0.0.1:" + std::to_string (port) + path; }

    std::vector<std::string> headersSoFar() const
    {
        const std::lock_guard lock (mutex);
        return cookieHeaders;
    }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::vector<std::string> cookieHeaders;
};

/** Standard error of this process and of the processes it starts meanwhile, kept in an
    unnamed file until `text` is asked for. */
class CapturedStandardError
{
public:
    CapturedStandardError() : file (std::tmpfile()), saved (::dup (STDERR_FILENO))
    {
        std::fflush (stderr);
        ::dup2 (::fileno (file), STDERR_FILENO);
    }

    ~CapturedStandardError()
    {
        restore();
        std::fclose (file);
    }

    std::string text()
    {
        restore();
        std::rewind (file);
        std::string captured;
        for (int c; (c = std::fgetc (file)) != EOF;)
            captured.push_back (static_cast<char> (c));
        return captured;
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush (stderr);
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
        saved = -1;
    }

    std::FILE* file;
    int saved;
};

std::set<std::string> cookieNames (std::string_view cookies)
{
    std::set<std::string> names;
    while (! cookies.empty())
    {
        const auto end = std::min (cookies.find (';'), cookies.size());
        auto pair = cookies.substr (0, end);
        while (pair.starts_with (' '))
            pair.remove_prefix (1);
        names.emplace (pair.substr (0, pair.find ('=')));
        cookies.remove_prefix (std::min (end + 1, cookies.size()));
    }
    return names;
}

class WebViewSmokeTest : public ::testing::Test
{
protected:
    // WebKit's processes outlive the helper that started them for a moment and may still write
    // into the profile folder then. As a subreaper this process inherits them instead of init,
    // so it knows which are its own among those of tests running beside it.
    static void SetUpTestSuite()
    {
        ::prctl (PR_SET_CHILD_SUBREAPER, 1);
        display = std::make_unique<XvfbDisplay>();
    }
    static void TearDownTestSuite() { display.reset(); }

    void SetUp() override
    {
        if (! display->isAvailable())
            GTEST_SKIP() << "no X display: " << display->problem();

        profile = fs::temp_directory_path() / ("revura-webview-test-" + std::to_string (::getpid()));
        fs::remove_all (profile);
    }

    // The profile folder is removed once every WebKit process of this test has ended.
    void TearDown() override
    {
        view.reset();
        const auto running = [] {
            auto processes = orphanedWebKitProcesses();
            std::erase_if (processes, processIsGone);
            return processes;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! running().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_TRUE (running().empty()) << "WebKit processes outlived their helper by 30 s";
        fs::remove_all (profile);
    }

    BrowserViewCallbacks callbacks()
    {
        return {
            [this] (std::uint64_t id) { windowId = id; },
            [this] (std::string_view text) { messages.emplace_back (text); },
            [this] (std::string_view path) { return serve (path); },
            [this] (std::string_view uri) { loads.emplace_back (uri); },
            [this] (const HelperExitStatus& status) { exit = status; },
            [this] (HelperLogLevel level, std::string_view text) { helperLog.emplace_back (level, text); },
        };
    }

    std::optional<BrowserResource> serve (std::string_view path)
    {
        requestedPaths.emplace_back (path);

        if (path == "/big.bin")
            return BrowserResource { bigResource, "application/octet-stream" };

        const auto name = path == "/" || path == "/second" ? std::string ("index.html") : std::string (path.substr (1));
        if (name.find ('/') != std::string::npos)
            return std::nullopt;

        const auto file = fs::path (REVURA_WEBVIEW_TEST_PAGE_DIR) / name;
        if (auto bytes = readFile (file))
            return BrowserResource { std::move (*bytes), mimeTypeOf (file) };
        return std::nullopt;
    }

    void startView (std::vector<std::string> helperArguments = {})
    {
        BrowserViewOptions options;
        options.userAgent = "Revura Dedivu/0.9.0 (Linux) Smoke Test";
        options.userDataFolder = profile.string();
        options.initialWidth = 640;
        options.initialHeight = 360;

        view = std::make_unique<HelperBrowserView> (REVURA_WEBVIEW_HELPER_PATH, options, callbacks(), helperArguments);
        view->addScriptAtDocumentStart ("window.__documentStart = 'injected';");
        view->navigate ("revura://dedivu.local/");
    }

    bool hasMessageStartingWith (std::string_view prefix) const
    {
        return std::any_of (messages.begin(), messages.end(), [prefix] (const auto& m) { return m.starts_with (prefix); });
    }

    std::string messageStartingWith (std::string_view prefix) const
    {
        for (const auto& m : messages)
            if (m.starts_with (prefix))
                return m;
        return {};
    }

    bool pumpUntilMessage (std::string_view prefix)
    {
        return pumpUntil (view, [&] { return hasMessageStartingWith (prefix) || exit.has_value(); }, std::chrono::seconds (30))
            && hasMessageStartingWith (prefix);
    }

    static inline std::unique_ptr<XvfbDisplay> display;
    const std::vector<std::uint8_t> bigResource = makeBigResource();
    fs::path profile;
    std::unique_ptr<HelperBrowserView> view;
    std::uint64_t windowId = 0;
    std::vector<std::string> messages;
    std::vector<std::string> loads;
    std::vector<std::string> requestedPaths;
    std::optional<HelperExitStatus> exit;
    std::vector<std::pair<HelperLogLevel, std::string>> helperLog;
};
} // namespace

TEST_F (WebViewSmokeTest, page_served_by_the_provider_talks_both_ways)
{
    const auto started = std::chrono::steady_clock::now();
    startView();

    ASSERT_TRUE (pumpUntil (view, [&] { return ! loads.empty() || exit.has_value(); }, std::chrono::seconds (30)))
        << "no page load; helper " << (exit ? exit->describe() : "still running");
    const auto firstLoad = std::chrono::steady_clock::now() - started;
    EXPECT_NE (windowId, 0u);
    EXPECT_EQ (loads.front(), "revura://dedivu.local/");

    // The page announces itself with what the document-start script left behind.
    ASSERT_TRUE (pumpUntilMessage ("hello:"));
    EXPECT_EQ (messageStartingWith ("hello:"), "hello:revura://dedivu.local:injected:Revura Dedivu/0.9.0 (Linux) Smoke Test");

    // Several megabytes pass through the channel intact.
    ASSERT_TRUE (pumpUntilMessage ("big"));
    EXPECT_EQ (messageStartingWith ("big"), "big:" + std::to_string (bigResourceBytes) + ":" + std::to_string (fnv1a (bigResource)));

    // A resource the provider does not have fails in the page.
    ASSERT_TRUE (pumpUntilMessage ("missing:"));
    EXPECT_EQ (messageStartingWith ("missing:"), "missing:rejected");

    ASSERT_TRUE (pumpUntilMessage ("foreign:"));
    EXPECT_EQ (messageStartingWith ("foreign:"), "foreign:rejected");

    // Native evaluates a script; the page answers.
    ASSERT_TRUE (view->evaluateJavascript ("window.__echo('from native \\u00e9');"));
    ASSERT_TRUE (pumpUntilMessage ("echo:"));
    EXPECT_EQ (messageStartingWith ("echo:"), "echo:from native \xc3\xa9");

    // Every request of the page went through the provider.
    const std::set<std::string> requested (requestedPaths.begin(), requestedPaths.end());
    const std::set<std::string> expected { "/", "/style.css", "/app.js", "/big.bin", "/missing.txt" };
    EXPECT_EQ (requested, expected);

    // Round trips: native evaluates, the page posts back.
    std::vector<double> roundTripsMs;
    for (int i = 0; i < 200; ++i)
    {
        const auto reply = "echo:" + std::to_string (i);
        const auto sent = std::chrono::steady_clock::now();
        view->evaluateJavascript ("window.__echo(" + std::to_string (i) + ");");
        ASSERT_TRUE (pumpUntil (view, [&] { return ! messages.empty() && messages.back() == reply; }));
        roundTripsMs.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - sent).count());
    }
    std::sort (roundTripsMs.begin(), roundTripsMs.end());

    // Embed the plug the way the editor will, and take a picture of it to look at.
    XEmbedTestHost host (windowId, 640, 360);
    ASSERT_TRUE (host.isValid());
    EXPECT_TRUE (host.clientIsEmbedded());
    pumpUntil (view, [] { return false; }, std::chrono::milliseconds (500));

    const auto screenshot = fs::path (REVURA_TEST_OUTPUT_DIR) / "webview-smoke.png";
    fs::remove (screenshot);
    const auto command = "import -window " + std::to_string (host.windowId()) + " '" + screenshot.string() + "' 2>/dev/null";
    const auto captured = std::system (command.c_str()) == 0;

    std::cout << "[ measure  ] helper start to first page load: "
              << std::chrono::duration<double, std::milli> (firstLoad).count() << " ms\n"
              << "[ measure  ] native->page->native round trip over 200 messages: median "
              << roundTripsMs[roundTripsMs.size() / 2] << " ms, min " << roundTripsMs.front() << " ms, max "
              << roundTripsMs.back() << " ms\n"
              << "[ measure  ] screenshot " << (captured ? screenshot.string() : std::string ("not taken (ImageMagick's import failed or is missing)")) << "\n";

    long totalResident = 0, totalProportional = 0;
    for (auto pid : processTree (view->helperPid()))
    {
        const auto memory = memoryOf (pid);
        totalResident += memory.residentKib;
        totalProportional += memory.proportionalKib;
        std::cout << "[ measure  ] memory of " << memory.name << ": resident " << memory.residentKib / 1024
                  << " MiB, proportional " << memory.proportionalKib / 1024 << " MiB\n";
    }
    std::cout << "[ measure  ] memory of the helper and its WebKit processes: resident " << totalResident / 1024
              << " MiB, proportional " << totalProportional / 1024 << " MiB\n";

    // The embedder sizes the window (XEmbedComponent does so with the editor's bounds); the page follows.
    host.resizeClient (500, 300);
    std::string pageSize;
    for (int attempt = 0; attempt < 100 && pageSize != "size:500x300"; ++attempt)
    {
        messages.clear();
        view->evaluateJavascript ("window.__echo('size:' + innerWidth + 'x' + innerHeight);");
        ASSERT_TRUE (pumpUntilMessage ("echo:size:"));
        pageSize = messageStartingWith ("echo:").substr (5);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    EXPECT_EQ (pageSize, "size:500x300");

    view.reset(); // before the embedding window goes, as the editor does
}

TEST_F (WebViewSmokeTest, history_state_and_cookie_deletion_reach_the_plug_in)
{
    startView();
    ASSERT_TRUE (pumpUntil (view, [&] { return ! loads.empty() || exit.has_value(); }, std::chrono::seconds (30)));
    EXPECT_FALSE (view->navigationState().canGoBack);

    view->navigate ("revura://dedivu.local/second");
    ASSERT_TRUE (pumpUntil (view, [&] { return loads.size() >= 2 || exit.has_value(); }, std::chrono::seconds (30)));
    EXPECT_EQ (loads.back(), "revura://dedivu.local/second");
    EXPECT_TRUE (view->navigationState().canGoBack);
    EXPECT_FALSE (view->navigationState().canGoForward);

    std::optional<bool> deleted;
    view->deleteAllCookies ([&] (bool result) { deleted = result; });
    ASSERT_TRUE (pumpUntil (view, [&] { return deleted.has_value(); }));
    EXPECT_TRUE (*deleted);
    EXPECT_TRUE (fs::is_directory (profile)) << "the profile lives in the user-data folder";
}

// The cookies a page stored (from the server and from its script, for the session and kept on
// disk) are gone once deleted: the page sees none, the server gets none, and a view started
// again on the same profile finds none either.
TEST_F (WebViewSmokeTest, deleted_cookies_are_gone_for_the_page_the_server_and_the_next_view)
{
    const CookieSite site;
    const std::set<std::string> stored { "kept", "session", "fromPage" };
    const auto visit = [&] (const std::string& path) {
        messages.clear();
        view->navigate (site.url (path));
        return pumpUntilMessage ("cookies:") ? cookieNames (messageStartingWith ("cookies:").substr (8)) : std::set<std::string> { "no answer" };
    };

    startView();
    ASSERT_TRUE (pumpUntilMessage ("hello:"));
    EXPECT_EQ (visit ("/set"), stored);
    EXPECT_EQ (visit ("/read"), stored);
    EXPECT_EQ (cookieNames (site.headersSoFar().back()), stored);

    std::optional<bool> deleted;
    view->deleteAllCookies ([&] (bool result) { deleted = result; });
    ASSERT_TRUE (pumpUntil (view, [&] { return deleted.has_value(); }));
    EXPECT_TRUE (*deleted);

    EXPECT_EQ (visit ("/read"), std::set<std::string> {});
    EXPECT_EQ (site.headersSoFar().back(), "");

    view.reset();
    startView();
    ASSERT_TRUE (pumpUntilMessage ("hello:"));
    EXPECT_EQ (visit ("/read"), std::set<std::string> {});
    EXPECT_EQ (site.headersSoFar().back(), "");
}

TEST_F (WebViewSmokeTest, two_views_on_one_profile_work_side_by_side)
{
    // Two instances of a plug-in in one host share the host's profile folder; both report here.
    startView();
    auto first = std::move (view);
    startView();

    auto pagesDone = [&] { return std::count_if (messages.begin(), messages.end(), [] (const auto& m) { return m.starts_with ("big:"); }); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (pagesDone() < 2 && ! exit.has_value() && std::chrono::steady_clock::now() < deadline)
    {
        pumpUntil (first, [] { return false; }, std::chrono::milliseconds (20));
        pumpUntil (view, [] { return false; }, std::chrono::milliseconds (20));
    }

    EXPECT_EQ (pagesDone(), 2);
    EXPECT_FALSE (exit.has_value());
}

TEST_F (WebViewSmokeTest, helper_and_its_webkit_processes_exit_when_the_channel_closes)
{
    startView();
    ASSERT_TRUE (pumpUntil (view, [&] { return ! loads.empty() || exit.has_value(); }, std::chrono::seconds (30)));

    const auto helper = view->helperPid();
    const auto children = childrenOf (helper);
    EXPECT_FALSE (children.empty()) << "WebKit runs its page in processes of its own";

    const auto closing = std::chrono::steady_clock::now();
    view.reset();
    std::cout << "[ measure  ] closing the view took "
              << std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - closing).count() << " ms\n";

    EXPECT_TRUE (processIsGone (helper));
    EXPECT_FALSE (exit.has_value()) << "closing on purpose is not reported as a loss";

    // WebKit's own processes notice their parent's connection close and follow shortly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    auto allGone = [&] { return std::all_of (children.begin(), children.end(), processIsGone); };
    while (! allGone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_TRUE (allGone());
}

TEST_F (WebViewSmokeTest, embedding_window_destroyed_first_ends_the_helper_and_is_reported)
{
    // The editor detaches the view before its window goes; a host that destroys the window
    // first takes the page's window with it, and the plug-in hears of it instead of waiting.
    startView();
    ASSERT_TRUE (pumpUntil (view, [&] { return ! loads.empty() || exit.has_value(); }, std::chrono::seconds (30)));
    {
        XEmbedTestHost host (windowId, 320, 200);
        ASSERT_TRUE (host.clientIsEmbedded());
    }

    ASSERT_TRUE (pumpUntil (view, [&] { return exit.has_value(); }));
    EXPECT_FALSE (view->isReady());
}

// The plug-in closes the view while the page is still talking: the helper then finds the
// channel closed as it writes, which is how helpers end, and says nothing about it on the
// standard error it shares with the host.
TEST_F (WebViewSmokeTest, closing_the_view_while_the_page_talks_leaves_standard_error_quiet)
{
    CapturedStandardError captured;
    for (int round = 0; round < 5; ++round)
    {
        startView();
        ASSERT_TRUE (pumpUntilMessage ("hello:"));
        view->evaluateJavascript ("(function talk() { for (let i = 0; i < 100; ++i) window.__echo('chatter'); setTimeout(talk, 0); })();");
        ASSERT_TRUE (pumpUntilMessage ("echo:chatter"));
        view.reset();
    }
    const auto text = captured.text();
    EXPECT_EQ (text.find ("revura-webview-helper"), std::string::npos) << text;
}

// The helper tells the plug-in what went wrong, at its level, through the channel: here the
// page's web process (one of WebKit's) is killed as a crash would end it.
TEST_F (WebViewSmokeTest, a_crashed_page_process_is_told_to_the_plug_in_as_an_error)
{
    startView();
    ASSERT_TRUE (pumpUntil (view, [&] { return ! loads.empty() || exit.has_value(); }, std::chrono::seconds (30)));
    EXPECT_TRUE (helperLog.empty());

    const auto children = childrenOf (view->helperPid());
    const auto webProcess = std::find_if (children.begin(), children.end(), [] (pid_t pid) { return memoryOf (pid).name == "WebKitWebProces"; });
    ASSERT_NE (webProcess, children.end()) << "no web process among the helper's " << children.size() << " children";
    ::kill (*webProcess, SIGKILL);

    ASSERT_TRUE (pumpUntil (view, [&] { return ! helperLog.empty(); }));
    const std::vector<std::pair<HelperLogLevel, std::string>> expected { { HelperLogLevel::error, "the page's web process crashed" } };
    EXPECT_EQ (helperLog, expected);
    EXPECT_FALSE (exit.has_value()) << "the helper itself goes on";
}

TEST_F (WebViewSmokeTest, killed_helper_is_reported_to_the_plug_in)
{
    startView();
    ASSERT_TRUE (pumpUntil (view, [&] { return windowId != 0 || exit.has_value(); }, std::chrono::seconds (30)));

    ::kill (view->helperPid(), SIGKILL);
    ASSERT_TRUE (pumpUntil (view, [&] { return exit.has_value(); }));

    EXPECT_EQ (exit->kind, HelperExitStatus::Kind::signalled);
    EXPECT_FALSE (view->isReady());
    EXPECT_FALSE (view->evaluateJavascript ("1"));
}
