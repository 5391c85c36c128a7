// The real editors of both plug-ins in our host, under an X display: the page comes from the
// bundle's "dist" folder, calls bound native functions and gets their replies, receives scripts
// evaluated by native code, and the windows open, resize and close repeatedly without leaving
// helpers and without a single X error (the host counts them; hosts that keep Xlib's default
// handler die of the first one).
#include "HostRunner.h"
#include "ScopedEnvironment.h"
#include "PageFunctionNames.h"
#include "revura/desktop/FileUri.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

namespace revura::test
{
namespace
{
namespace fs = std::filesystem;
using browser::testing::XvfbDisplay;

class BundleEditor : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { display = std::make_unique<XvfbDisplay>(); }
    static void TearDownTestSuite() { display.reset(); }

    void SetUp() override
    {
        if (! display->isAvailable())
            GTEST_SKIP() << "no X display: " << display->problem();
    }

    static void expectNoXErrors (const HostRun& run)
    {
        const auto closed = run.onlyEventNamed ("closed");
        EXPECT_EQ (closed["xErrorHandler"], "count");
        EXPECT_EQ (closed["xErrors"], 0) << run.output;
    }

    HostRun runEditor (std::vector<std::string> arguments, std::vector<std::string> environment = {}) const
    {
        arguments.insert (arguments.begin(), "editor");
        environment.push_back (std::string ("DISPLAY=") + std::getenv ("DISPLAY"));
        return host.run (arguments, environment);
    }

    static void expectPageAnswered (const nlohmann::json& editor, const std::string& trackNamePrefix)
    {
        SCOPED_TRACE (editor.dump());
        const auto& page = editor["page"];
        EXPECT_EQ (page["location"], "revura://dedivu.local/");
        EXPECT_EQ (page["buildNumber"], "28966381356.1");
        EXPECT_EQ (page["buildVariant"], "release");
        EXPECT_EQ (page["baseUrl"], "revura://dedivu.local");
        EXPECT_EQ (page["logWithoutArguments"], "Invalid arguments");
        EXPECT_EQ (page["stateUpdateWithOneArgument"], "Index out of range");
        EXPECT_EQ (page["undecodableCall"], "Invalid arguments");

        // Every shared page function, in binding order; the main plug-in's updater adds its six.
        auto expected = sharedPageFunctions;
        if (editor["bundle"] == dedivu)
            expected.insert (expected.end(), updaterPageFunctions.begin(), updaterPageFunctions.end());
        EXPECT_EQ (page["boundFunctions"].get<std::vector<std::string>>(), expected);
        EXPECT_TRUE (page["userAgent"].get<std::string>().starts_with (editor["bundle"] == listener ? "Revura Plugin Dedivu Listener/0.9.0 (Linux" : "Revura Plugin Dedivu/0.9.0 (Linux"));

        // The name went into the page inside a template literal; it arrived intact, once.
        EXPECT_TRUE (editor["trackEcho"]["name"].get<std::string>().starts_with (trackNamePrefix));
        EXPECT_EQ (editor["trackEcho"]["count"], 1);
    }

    static void reportSpeed (const HostRun& run)
    {
        for (const auto& editor : run.eventsNamed ("editor"))
            std::cout << editor["bundle"].get<std::string>() << " cycle " << editor["cycle"] << ": open to first paint "
                      << editor["openToFirstPaintMs"] << " ms, page-function round trip median " << editor["page"]["roundTripMedianMs"]
                      << " ms, mean " << editor["page"]["roundTripMeanMs"] << " ms over 200 calls\n";
        for (const auto& memory : run.eventsNamed ("memory"))
            std::cout << "memory with " << memory["editors"] << " editor(s): host + helpers + browser processes "
                      << memory["tree"]["proportionalKib"] << " KiB proportional, " << memory["tree"]["residentKib"] << " KiB resident\n";
    }

    static inline std::unique_ptr<XvfbDisplay> display;
    HostRunner host;
};

const std::string trackName = "Track `${globalThis.pwned = 1}` \\ \"quoted\" \xc3\xa9";

TEST_F (BundleEditor, page_of_each_plugin_loads_answers_and_receives_native_scripts)
{
    for (const auto& product : { dedivu, listener })
    {
        SCOPED_TRACE (product);
        const auto screenshot = fs::path (REVURA_TEST_OUTPUT_DIR) / (product + " editor.png");
        const auto run = runEditor ({ bundlePath (product), "--track-name", trackName, "--screenshot", screenshot.string() });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto editor = run.onlyEventNamed ("editor");
        expectPageAnswered (editor, trackName);
        if (product == listener)
        {
            EXPECT_EQ (editor["width"], 400);
            EXPECT_EQ (editor["height"], 400);
        }
        else
        {
            EXPECT_EQ (editor["width"], 420);
            EXPECT_EQ (editor["height"], 720);
        }

        EXPECT_GT (fs::file_size (screenshot), 1000u);
        EXPECT_EQ (run.onlyEventNamed ("closed")["helpersLeft"], 0);
        expectNoXErrors (run);
        reportSpeed (run);
    }
}

TEST_F (BundleEditor, two_editors_open_at_once_in_one_process)
{
    const auto run = runEditor ({ bundlePath (dedivu), bundlePath (listener), "--track-name", trackName });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto editors = run.eventsNamed ("editor");
    ASSERT_EQ (editors.size(), 2u);
    for (const auto& editor : editors)
        expectPageAnswered (editor, trackName);
    EXPECT_NE (editors[0]["page"]["loadId"], editors[1]["page"]["loadId"]);
    expectNoXErrors (run);

    // Neither the plug-ins nor their helpers write into the host's standard output.
    std::istringstream lines (run.output);
    for (std::string line; std::getline (lines, line);)
        EXPECT_TRUE (line.starts_with ("{")) << "not the host's: " << line;
    reportSpeed (run);
}

// The page's processes (the helper, GTK, WebKit's web process) complain on standard error, here
// that the locale is not supported: each complaint reaches the plug-in's log with a level, and
// the host's standard error gets only the console log's levelled lines, never theirs raw.
TEST_F (BundleEditor, the_page_processes_complaints_reach_the_log_with_a_level_and_not_the_hosts_stderr)
{
    ScopedEnvironment locale;
    locale.set ("LC_ALL", std::nullopt);
    locale.set ("LANG", "xx_XX.UTF-8");
    const auto run = runEditor ({ bundlePath (dedivu) });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    std::istringstream errorLines (run.errors);
    for (std::string line; std::getline (errorLines, line);)
        EXPECT_TRUE (line.starts_with ("[") && (line.find ("][warning] ") != std::string::npos || line.find ("][error] ") != std::string::npos))
            << "not a log line: " << line;
    const auto log = readFile (host.dataFolder ("Dedivu") / "logs" / "log.txt");
    std::istringstream lines (log);
    int complaints = 0;
    for (std::string line; std::getline (lines, line);)
        if (line.find ("Locale not supported by C library.") != std::string::npos)
        {
            ++complaints;
            EXPECT_NE (line.find ("[warning] Web view helper: ("), std::string::npos) << line;
            EXPECT_NE (line.find ("-WARNING **: "), std::string::npos) << line;
        }
    EXPECT_GE (complaints, 1) << log;
}

// Reopening must neither leave helpers behind nor multiply the page calls (every window's
// script observer serves its own view only).
TEST_F (BundleEditor, ten_open_close_cycles_of_both_plugins)
{
    const auto run = runEditor ({ bundlePath (listener), bundlePath (dedivu), "--cycles", "10", "--track-name", trackName });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto editors = run.eventsNamed ("editor");
    ASSERT_EQ (editors.size(), 20u);
    for (const auto& editor : editors)
        expectPageAnswered (editor, trackName);
    EXPECT_EQ (run.onlyEventNamed ("closed")["helpersLeft"], 0);
    expectNoXErrors (run);
}
struct ExpectedSize
{
    int width;
    int height;
};

// The page's window and desktop functions as another X client sees them (revura-host's
// DesktopChecks): window sizes within the editor's limits, keys at the editor's window, a copied
// file pasted by another application, and drags out of the page onto XDND drop targets.
TEST_F (BundleEditor, the_page_acts_on_the_window_and_the_desktop)
{
    // The clipboard and the pointer are the display's: tests running at the same time must not
    // take or move them.
    const XvfbDisplay ownDisplay (XvfbDisplay::Server::own);
    ASSERT_TRUE (ownDisplay.isAvailable()) << ownDisplay.problem();

    for (const auto& product : { dedivu, listener })
    {
        SCOPED_TRACE (product);
        const auto run = runEditor ({ bundlePath (product), "--desktop" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto checks = run.onlyEventNamed ("desktop")["checks"];
        SCOPED_TRACE (checks.dump (1));

        // Requests of 100 x 100, 5000 x 5000, 600.7 x "800" and 1e12 x null, then the corner
        // dragged to 700 x 750 from the top-left and to above and left of it.
        const std::vector<ExpectedSize> sizes = product == dedivu ? std::vector<ExpectedSize> { { 420, 700 }, { 2000, 1280 }, { 600, 800 }, { 2000, 700 }, { 700, 750 }, { 420, 700 } }
                                                                  : std::vector<ExpectedSize> (6, { 400, 400 });
        ASSERT_EQ (checks["windowSizes"].size(), sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i)
        {
            EXPECT_EQ (checks["windowSizes"][i]["outcome"], nlohmann::json ({ { "resolved", nullptr } }));
            EXPECT_EQ (checks["windowSizes"][i]["width"], sizes[i].width) << i;
            EXPECT_EQ (checks["windowSizes"][i]["height"], sizes[i].height) << i;
        }

        // Return, space, backspace, Q, Delete, Page Down and comma arrive, sent, at the plug-in's
        // window and at the host's window holding it; 0x07 is no key at all.
        const std::vector<std::string> keysyms { "Return", "space", "BackSpace", "q", "Delete", "Next", "comma", "" };
        ASSERT_EQ (checks["keys"].size(), keysyms.size());
        for (std::size_t i = 0; i < keysyms.size(); ++i)
        {
            const auto& key = checks["keys"][i];
            EXPECT_EQ (key["outcome"], nlohmann::json ({ { "resolved", nullptr } }));
            const nlohmann::json sent { { "keysym", keysyms[i] }, { "sendEvent", true } };
            EXPECT_EQ (key["received"], keysyms[i].empty() ? nlohmann::json::array() : nlohmann::json::array ({ sent, sent })) << i;
        }

        const auto& clipboard = checks["clipboard"];
        const auto path = clipboard["path"].get<std::string>();
        const auto uri = desktop::fileUriFor (path);
        // Longer than any fixed-size text a host passes (a track name holds 127 UTF-16 units).
        EXPECT_GT (std::count_if (path.begin(), path.end(), [] (unsigned char byte) { return (byte & 0xc0) != 0x80; }), 128) << path;
        EXPECT_EQ (clipboard["outcome"], nlohmann::json ({ { "resolved", true } }));
        EXPECT_EQ (clipboard["pasted"]["text/uri-list"], uri + "\r\n");
        EXPECT_EQ (clipboard["pasted"]["x-special/gnome-copied-files"], "copy\n" + uri);
        EXPECT_EQ (clipboard["pasted"]["UTF8_STRING"], path);
        EXPECT_EQ (run.onlyEventNamed ("clipboardAfterClose")["pasted"], uri + "\r\n");

        const auto& drags = checks["drags"];
        ASSERT_EQ (drags.size(), 10u);
        for (const auto& drag : drags)
        {
            EXPECT_EQ (drag["armed"], nlohmann::json ({ { "resolved", true } }));
            EXPECT_EQ (drag["entered"], true) << drag["label"];
            EXPECT_EQ (drag["settled"], true) << drag["label"];
            EXPECT_EQ (drag["enters"], 1) << drag["label"] << ": " << drag["typesOfEachEnter"];
            EXPECT_EQ (drag["pointerFree"], true) << drag["label"];
            // Copying only: a target that moved a dragged file would take it from the user.
            EXPECT_EQ (drag["offeredActions"], nlohmann::json::array ({ "XdndActionCopy" })) << drag["label"];
            EXPECT_EQ (drag["suggestedActions"], nlohmann::json::array ({ "XdndActionCopy" })) << drag["label"];
        }

        // A text is offered in the text formats and dropped as UTF-8; the page hears true at once.
        EXPECT_EQ (drags[0]["dragResult"]["resolved"], true);
        EXPECT_EQ (drags[0]["offeredTypes"].at (0), "UTF8_STRING");
        EXPECT_EQ (drags[0]["droppedData"], "Kl\xc3\xa4nge");

        // A file with the page's data: the file first, then the data as UTF-8 text and in its
        // own type; the reply follows the drop.
        const auto fileAndData = nlohmann::json::array ({ "text/uri-list", "text/plain;charset=utf-8", "UTF8_STRING", "application/x-revura-drag-data" });
        const auto& withData = drags[1];
        EXPECT_EQ (withData["offeredTypes"], fileAndData);
        EXPECT_EQ (withData["droppedType"], "text/uri-list");
        const auto draggedUri = withData["droppedData"].get<std::string>();
        EXPECT_TRUE (draggedUri.starts_with ("file:///") && draggedUri.ends_with ("/d%20%C3%A9.wav\r\n")) << draggedUri;
        EXPECT_EQ (withData["dragResult"]["resolved"], nullptr);

        // A plain file drag offers only the file.
        EXPECT_EQ (drags[2]["offeredTypes"], nlohmann::json::array ({ "text/uri-list" }));
        EXPECT_EQ (drags[2]["droppedData"], draggedUri);
        EXPECT_EQ (drags[2]["dragResult"]["resolved"], nullptr);

        // Escape over the target cancels: nothing is dropped and the page hears "Drag failed".
        EXPECT_EQ (drags[3]["offeredTypes"], nlohmann::json::array ({ "text/plain;charset=utf-8", "UTF8_STRING", "application/x-revura-drag-data" }));
        EXPECT_FALSE (drags[3].contains ("droppedData"));
        EXPECT_EQ (drags[3]["dragResult"]["rejected"], "Drag failed");

        // The next drag after a cancelled one reaches the target and drops.
        EXPECT_EQ (drags[4]["droppedData"], "after");
        EXPECT_EQ (drags[4]["dragResult"]["resolved"], true);

        // The page's own drag of an element would begin as well (from its dragstart handler, or
        // from the motion after a press that asked for ours): only ours reaches the target, once,
        // and drops; the next drag works as usual.
        for (const auto* label : { "from dragstart", "from a press on a draggable element" })
        {
            const auto& drag = drags[label == std::string ("from dragstart") ? 5 : 6];
            ASSERT_EQ (drag["label"], label);
            EXPECT_EQ (drag["offeredTypes"], fileAndData) << label;
            EXPECT_EQ (drag["droppedData"], draggedUri) << label;
            EXPECT_EQ (drag["dragResult"], nlohmann::json ({ { "resolved", nullptr } })) << label;
        }
        EXPECT_EQ (drags[7]["droppedData"], "after the page's own");
        EXPECT_EQ (drags[7]["dragResult"]["resolved"], true);

        // A drop target that takes only text gets the page's data as the page wrote it (UTF-8,
        // its line ends untouched), with a file or without; the page hears of the drop.
        EXPECT_EQ (drags[8]["droppedType"], "text/plain;charset=utf-8");
        EXPECT_EQ (drags[8]["droppedData"], "{\"s\":7}");
        EXPECT_EQ (drags[8]["dragResult"], nlohmann::json ({ { "resolved", nullptr } }));
        EXPECT_EQ (drags[9]["offeredTypes"], nlohmann::json::array ({ "text/plain;charset=utf-8", "UTF8_STRING", "application/x-revura-drag-data" }));
        EXPECT_EQ (drags[9]["droppedType"], "UTF8_STRING");
        EXPECT_EQ (drags[9]["droppedData"], "{\"s\":9,\"t\":\"Kl\xc3\xa4nge\\n\"}\n");
        EXPECT_EQ (drags[9]["dragResult"], nlohmann::json ({ { "resolved", nullptr } }));
        expectNoXErrors (run);
    }
}

// The embedded page follows the editor's size, in two editors open at once, every time.
TEST_F (BundleEditor, resized_editors_resize_their_pages)
{
    const auto run = runEditor ({ bundlePath (dedivu), "--editors", "2", "--cycles", "3", "--resize", "640x900", "--track-name", trackName });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto editors = run.eventsNamed ("editor");
    ASSERT_EQ (editors.size(), 6u);
    for (const auto& editor : editors)
    {
        SCOPED_TRACE (editor.dump());
        EXPECT_EQ (editor["resized"]["width"], 640);
        EXPECT_EQ (editor["resized"]["height"], 900);
        EXPECT_EQ (editor["resized"]["page"]["width"], 640);
        EXPECT_EQ (editor["resized"]["page"]["height"], 900);
    }
    expectNoXErrors (run);
}

// A helper that dies while its window is embedded (as in a crash) takes its window with it; the
// editor learns of it from the channel, gives up the window and later closes, all without an
// X error in the host.
TEST_F (BundleEditor, helpers_that_die_while_embedded_raise_no_x_errors)
{
    const auto run = runEditor ({ bundlePath (dedivu), bundlePath (listener), "--cycles", "3", "--kill-helpers", "--track-name", trackName });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (run.eventsNamed ("editor").size(), 6u);
    EXPECT_EQ (run.onlyEventNamed ("closed")["helpersLeft"], 0);
    expectNoXErrors (run);
}

// The page's browser keeps its storage and its cache per host program in the XDG folders for
// them, not in the configuration folder, and the home folder itself gets nothing.
TEST_F (BundleEditor, page_storage_and_cache_follow_xdg_data_and_cache_home)
{
    const auto xdg = host.home() / "xdg";
    const auto run = runEditor ({ bundlePath (dedivu) }, { "XDG_CONFIG_HOME=" + (xdg / "config").string(), "XDG_DATA_HOME=" + (xdg / "data").string(),
                                                          "XDG_CACHE_HOME=" + (xdg / "cache").string() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto storage = xdg / "data" / "Revura" / "Dedivu" / "wv" / "revura-host";
    const auto cache = xdg / "cache" / "Revura" / "Dedivu" / "wv" / "revura-host";
    EXPECT_TRUE (fs::is_regular_file (storage / "cookies.sqlite"));
    EXPECT_TRUE (fs::is_directory (cache));
    EXPECT_FALSE (fs::exists (storage / "cache"));
    EXPECT_FALSE (fs::exists (xdg / "config" / "Revura" / "Dedivu" / "wv"));
    std::vector<std::string> inHome;
    for (const auto& entry : fs::directory_iterator (host.home()))
        inHome.push_back (entry.path().filename().string());
    EXPECT_EQ (inHome, std::vector<std::string> { "xdg" });
}

// A host that keeps Xlib's default error handler ends on the first X error, so surviving is the test.
class BundleEditorUnderDefaultXErrorHandler : public BundleEditor,
                                              public ::testing::WithParamInterface<std::string>
{
};

TEST_P (BundleEditorUnderDefaultXErrorHandler, survives_a_hundred_open_close_cycles)
{
    const auto run = runEditor ({ bundlePath (GetParam()), "--cycles", "100", "--x-errors", "default" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_EQ (run.eventsNamed ("editor").size(), 100u);
    const auto closed = run.onlyEventNamed ("closed");
    EXPECT_EQ (closed["xErrorHandler"], "default");
    EXPECT_EQ (closed["helpersLeft"], 0);

    // Each close ends a helper, often while it still has something to send: that is how a
    // helper ends, and nothing about it reaches the host's standard error.
    EXPECT_EQ (run.errors.find ("revura-webview-helper"), std::string::npos) << run.errors;
}

// Another application's window that has the keyboard focus may vanish at any moment, and the
// window code of the plug-in (and of the host) asks about the focused window whenever an editor's
// window gains or loses the focus. Here another client keeps taking the focus with windows it
// destroys at once while the editor opens and closes.
TEST_P (BundleEditorUnderDefaultXErrorHandler, survives_focused_windows_of_other_applications_vanishing)
{
    // The focus is the display's: tests running at the same time must not have it taken.
    const XvfbDisplay ownDisplay (XvfbDisplay::Server::own);
    ASSERT_TRUE (ownDisplay.isAvailable()) << ownDisplay.problem();

    std::atomic<bool> closed { false };
    int windowsDestroyed = 0;
    std::thread otherApplication ([&] {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        while (! closed)
        {
            XSetWindowAttributes attributes {};
            attributes.override_redirect = True;
            const auto window = XCreateWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                               CopyFromParent, CWOverrideRedirect, &attributes);
            XMapWindow (display, window);
            XSync (display, False);
            XSetInputFocus (display, window, RevertToPointerRoot, CurrentTime);
            XSync (display, False);
            XDestroyWindow (display, window);
            XSync (display, False);
            ++windowsDestroyed;
        }
        XCloseDisplay (display);
    });
    const auto run = runEditor ({ bundlePath (GetParam()), "--cycles", "10", "--x-errors", "default" });
    closed = true;
    otherApplication.join();

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.eventsNamed ("editor").size(), 10u);
    EXPECT_GT (windowsDestroyed, 100);
}

INSTANTIATE_TEST_SUITE_P (EachPlugin, BundleEditorUnderDefaultXErrorHandler, ::testing::Values (dedivu, listener),
                          [] (const auto& info) { return info.param == dedivu ? std::string ("Dedivu") : std::string ("Listener"); });
} // namespace
} // namespace revura::test
