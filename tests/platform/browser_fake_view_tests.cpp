/*
 * Exercises FakeBrowserView. It records scripts, navigations and evaluations in public vectors,
 * and test calls drive the given callbacks: becomeReady fires onReady, postPageMessage fires
 * onPageMessage, requestResource asks onResourceRequest, and loseHelper fires onHelperExited.
 * After the helper is lost, evaluation is refused.
 */
#include "revura/browser/FakeBrowserView.h"

#include <gtest/gtest.h>

using namespace revura::browser;

TEST (FakeBrowserView, records_calls_and_plays_the_page)
{
    std::vector<std::string> messages;
    std::uint64_t readyWindow = 0;
    std::optional<HelperExitStatus> exit;
    BrowserViewCallbacks callbacks;
    callbacks.onReady = [&] (std::uint64_t id) { readyWindow = id; };
    callbacks.onPageMessage = [&] (std::string_view text) { messages.emplace_back (text); };
    // Only "/" gets an answer, so both the found and the missing resource paths can be checked.
    callbacks.onResourceRequest = [] (std::string_view path) -> std::optional<BrowserResource>
    {
        if (path == "/")
            return BrowserResource { { 'o', 'k' }, "text/html" };
        return std::nullopt;
    };
    callbacks.onHelperExited = [&] (const HelperExitStatus& status) { exit = status; };

    FakeBrowserView view (callbacks);
    EXPECT_FALSE (view.isReady());

    view.addScriptAtDocumentStart ("start()");
    view.navigate ("revura://dedivu.local/");
    // The script and navigation were issued before the view became ready and must still have been
    // recorded. becomeReady(7) then sets nativeWindow() and calls onReady with 7.
    view.becomeReady (7);
    view.evaluateJavascript ("reply()");
    view.postPageMessage ("{}");

    EXPECT_EQ (readyWindow, 7u);
    EXPECT_EQ (view.nativeWindow(), 7u);
    EXPECT_EQ (view.documentStartScripts, std::vector<std::string> { "start()" });
    EXPECT_EQ (view.navigations, std::vector<std::string> { "revura://dedivu.local/" });
    EXPECT_EQ (view.evaluatedScripts, std::vector<std::string> { "reply()" });
    EXPECT_EQ (messages, std::vector<std::string> { "{}" });
    EXPECT_EQ (view.requestResource ("/")->mimeType, "text/html");
    EXPECT_FALSE (view.requestResource ("/missing").has_value());

    // After the helper is gone, evaluateJavascript returns false, and the script is not added to
    // evaluatedScripts, which stays at one entry.
    view.loseHelper();
    EXPECT_TRUE (exit.has_value());
    EXPECT_FALSE (view.evaluateJavascript ("late()"));
    EXPECT_EQ (view.evaluatedScripts.size(), 1u);
}
