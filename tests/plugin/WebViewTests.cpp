#include "LogCapture.h"
#include "ObservedBrowserView.h"
#include "plugin/webview/WebView.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace revura
{
namespace
{
using test::LogCapture;
using test::ObservedBrowserView;

struct WebViewTest : ::testing::Test
{
    WebViewTest()
    {
        webView.setViewFactory ([this] (const browser::BrowserViewOptions& options, browser::BrowserViewCallbacks callbacks)
        {
            ++viewsMade;
            madeWith = options;
            auto view = std::make_unique<ObservedBrowserView> (scripts, std::move (callbacks));
            fake = view.get();
            return view;
        });
    }

    WebView webView { "/tmp/profiles/wv/host", "Revura Plugin Dedivu", "0.9.0", "/tmp/caches/wv/host" };
    ObservedBrowserView::Scripts scripts = std::make_shared<std::vector<std::string>>();
    ObservedBrowserView* fake = nullptr;
    browser::BrowserViewOptions madeWith;
    int viewsMade = 0;
};

TEST_F (WebViewTest, user_agent_is_name_slash_version_system_and_host)
{
    const auto agent = WebView::buildUserAgent ("Revura Plugin Dedivu", "0.9.0");
    const auto system = juce::SystemStats::getOperatingSystemName().toStdString();
    EXPECT_TRUE (agent.starts_with ("Revura Plugin Dedivu/0.9.0 (" + system + ") ")) << agent;
    EXPECT_EQ (agent.find ('%'), std::string::npos) << agent;
}

TEST_F (WebViewTest, create_makes_one_view_with_the_holders_options)
{
    EXPECT_FALSE (webView.isCreated());
    webView.create();
    webView.create();

    EXPECT_EQ (viewsMade, 1);
    EXPECT_TRUE (webView.isCreated());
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
    std::size_t navigationsDuringSlot = 99;
    const auto connection = webView.onCreated.connect ([&] (PageView& view)
    {
        ++created;
        navigationsDuringSlot = fake->navigations.size();
        view.bind ("__f__", [] (const nlohmann::json&, PageView::Reply reply) { reply ("ok", {}); });
    });

    webView.create();
    EXPECT_EQ (created, 0);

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
    EXPECT_EQ (scripts->front(), R"(window._fnBindings[2].resolve("ok"); delete window._fnBindings[2];)");
}

TEST_F (WebViewTest, scripts_are_evaluated_only_while_a_view_exists)
{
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
    const auto connection = webView.onDestroyed.connect ([&] { heldDuringSignal = webView.isCreated(); });

    webView.destroy();
    EXPECT_TRUE (heldDuringSignal);
    EXPECT_FALSE (webView.isCreated());
    EXPECT_TRUE (webView.currentView().expired());
}

TEST_F (WebViewTest, resource_requests_of_the_view_are_answered_by_the_page_folder)
{
    const auto root = juce::File::createTempFile ("dist");
    root.getChildFile ("index.html").create();
    root.getChildFile ("index.html").replaceWithText ("page");
    webView.setPageResources (PageResources (root, {}));

    webView.create();
    const auto resource = fake->requestResource ("/");
    ASSERT_TRUE (resource.has_value());
    EXPECT_EQ (std::string (resource->data.begin(), resource->data.end()), "page");
    root.deleteRecursively();
}

TEST_F (WebViewTest, a_view_that_cannot_start_leaves_no_view_and_is_logged)
{
    webView.setViewFactory ([] (const browser::BrowserViewOptions&, browser::BrowserViewCallbacks) -> std::unique_ptr<browser::BrowserView>
    {
        throw std::runtime_error ("cannot start /missing/revura-webview-helper");
    });

    const auto mark = LogCapture::get().mark();
    webView.create();
    EXPECT_FALSE (webView.isCreated());
    EXPECT_NE (LogCapture::get().since (mark).find ("[error] Failed to create web view: cannot start /missing/revura-webview-helper"), std::string::npos);
}

TEST_F (WebViewTest, a_lost_helper_is_logged_and_announced_and_the_view_stays_quiet)
{
    webView.create();
    fake->becomeReady();
    int windowGoneAnnounced = 0;
    const auto connection = webView.onHelperExited.connect ([&] { ++windowGoneAnnounced; });

    const auto mark = LogCapture::get().mark();
    fake->loseHelper ({ browser::HelperExitStatus::Kind::signalled, 11 });
    EXPECT_EQ (windowGoneAnnounced, 1);
    EXPECT_NE (LogCapture::get().since (mark).find ("[error] Web view helper ended: helper killed by signal 11"), std::string::npos);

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
    EXPECT_EQ (WebView::helperProgram(), juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("revura-webview-helper"));
}
} // namespace
} // namespace revura
