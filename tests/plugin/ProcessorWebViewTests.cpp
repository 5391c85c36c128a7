// The processor's side of the page: the view it creates for an editor, the page functions it
// binds into every view, and the page scripts it sends.
#include "MessageLoop.h"
#include "ObservedBrowserView.h"
#include "PageCallHarness.h"
#include "BoundPageFunctions.h"
#include "PageFunctionNames.h"
#include "ProcessorFixture.h"
#include "plugin/editor/IntegrationAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace revura
{
namespace
{
using test::ObservedBrowserView;
using test::ProcessorHarness;
using test::ProcessorWithViews;

// Counts scripts, not calls. A script that calls globalThis.<function>( at least once counts as
// one, so a result of 1 means exactly one script for that function reached the page.
std::size_t countCalls (const std::vector<std::string>& scripts, const std::string& function)
{
    return static_cast<std::size_t> (std::count_if (scripts.begin(), scripts.end(), [&] (const std::string& script) {
        return script.find ("globalThis." + function + "(") != std::string::npos;
    }));
}

// Reopening the window must not multiply the page's calls: the observer of a closed window's
// view goes with that view, even though a newer view exists when the next script is published.
TEST (ProcessorWebView, page_scripts_reach_the_current_view_once_after_reopening)
{
    ProcessorWithViews test;
    // Three open-publish-close rounds. The count must stay at 1 in every round, so an observer
    // left over from an earlier window that also delivered the script would push it to 2 or 3.
    for (int window = 0; window < 3; ++window)
    {
        test.openView();
        test.processor().sendStateToUI();
        EXPECT_EQ (countCalls (*test.scripts, "__receiveStateUpdate__"), 1u) << "window " << window;
        test.processor().destroyWebView();
    }
}

TEST (ProcessorWebView, page_scripts_published_without_a_view_are_dropped)
{
    ProcessorWithViews test;
    // The state is published before any view exists. The later view must show no
    // __receiveStateUpdate__ call, so nothing is queued for a view that comes afterwards.
    test.processor().sendStateToUI();
    test.openView();
    EXPECT_EQ (countCalls (*test.scripts, "__receiveStateUpdate__"), 0u);
}

TEST (ProcessorWebView, a_second_request_while_the_view_is_being_created_makes_no_second_view)
{
    ProcessorWithViews test;
    // Both requests come before the first view reports ready. Only one view is made, and the
    // processor stays not ready until becomeReady, whose argument (77) then becomes the native
    // handle.
    test.processor().createWebViewIfNeeded();
    auto* first = test.current;
    test.processor().createWebViewIfNeeded();
    EXPECT_EQ (test.viewsMade, 1);
    EXPECT_FALSE (test.processor().isWebViewReady());

    first->becomeReady (77);
    EXPECT_TRUE (test.processor().isWebViewReady());
    EXPECT_EQ (test.processor().getWebViewNativeHandle(), 77u);
}

TEST (ProcessorWebView, every_new_view_gets_the_shared_page_functions)
{
    ProcessorWithViews test;
    // Two windows in turn, each made and readied afresh. Every one must carry the whole shared
    // table, not only the first.
    for (int window = 0; window < 2; ++window)
    {
        test.processor().createWebViewIfNeeded();
        test.current->becomeReady();

        const auto bound = test::boundPageFunctions (*test.current);
        // Every function once, in the order of the page-function table: all 49, nothing else.
        EXPECT_EQ (bound.size(), 49u);
        EXPECT_EQ (bound, test::sharedPageFunctions);
        test.processor().destroyWebView();
    }
}

// One row of the argument table: the page function, the JSON it is called with, and the rejection
// text it must give.
struct PageFunctionCase
{
    std::string function;
    nlohmann::json params;
    std::string error; // empty: the call resolves
};

class StatePageFunctionArguments : public ::testing::TestWithParam<PageFunctionCase> {};

// On a rejection there must be exactly one reply, so no script reached the page before the check
// failed. On success only the last reply is checked, because earlier replies may be scripts the
// call pushes to the page.
TEST_P (StatePageFunctionArguments, are_tested_before_anything_is_done)
{
    ProcessorWithViews test;
    test.openView();
    const auto replies = test.call (GetParam().function, GetParam().params);

    ASSERT_FALSE (replies.empty());
    EXPECT_EQ (replies.back(), GetParam().error.empty() ? test.resolved (nullptr) : test.rejected (GetParam().error));
    if (! GetParam().error.empty())
    {
        EXPECT_EQ (replies.size(), 1u);
    }
}

// Rows for __requestStateUpdate__: a third argument is ignored and a non-JSON second string still
// resolves. A missing second argument gives "Index out of range", while wrong types, an empty
// array or null give "Invalid arguments". __log__ takes exactly two strings, with "info" and
// "WARN" both accepted.
INSTANTIATE_TEST_SUITE_P (PageFunctions, StatePageFunctionArguments, ::testing::Values (
    PageFunctionCase { "__requestStateUpdate__", R"(["settings", "{\"a\":1}"])"_json, "" },
    PageFunctionCase { "__requestStateUpdate__", R"(["settings", "{\"a\":1}", "ignored"])"_json, "" },
    PageFunctionCase { "__requestStateUpdate__", R"(["settings", "not json"])"_json, "" },
    PageFunctionCase { "__requestStateUpdate__", R"(["settings"])"_json, "Index out of range" },
    PageFunctionCase { "__requestStateUpdate__", R"(["settings", 5])"_json, "Invalid arguments" },
    PageFunctionCase { "__requestStateUpdate__", R"([5, "{}"])"_json, "Invalid arguments" },
    PageFunctionCase { "__requestStateUpdate__", R"([])"_json, "Invalid arguments" },
    PageFunctionCase { "__requestStateUpdate__", nullptr, "Invalid arguments" },
    PageFunctionCase { "__log__", R"(["hello", "info"])"_json, "" },
    PageFunctionCase { "__log__", R"(["hello", "WARN"])"_json, "" },
    PageFunctionCase { "__log__", R"(["hello"])"_json, "Invalid arguments" },
    PageFunctionCase { "__log__", R"(["hello", "warn", "x"])"_json, "Invalid arguments" },
    PageFunctionCase { "__log__", R"(["hello", 3])"_json, "Invalid arguments" },
    PageFunctionCase { "__requestLatestState__", R"([1, 2])"_json, "" },
    PageFunctionCase { "__requestTrackProperties__", R"([])"_json, "" }));

TEST (PageFunctions, state_update_sends_the_merged_member_to_the_page_before_resolving)
{
    ProcessorWithViews test;
    test.openView();
    // The first update stores {"a":1,"b":2}, so the second one has something to merge into.
    test.call ("__requestStateUpdate__", R"(["settings", "{\"a\":1,\"b\":2}"])"_json);
    const auto replies = test.call ("__requestStateUpdate__", R"(["settings", "{\"b\":3}"])"_json);

    ASSERT_EQ (replies.size(), 2u);
    // The script pushed to the page carries only the member as sent, {"b":3} under "settings",
    // while the stored state is the merge {"a":1,"b":3}. __getState__ below returns that merge.
    EXPECT_NE (replies[0].find ("globalThis.__receiveStateUpdate__(`{\"settings\":{\"b\":3}}`)"), std::string::npos) << replies[0];
    EXPECT_EQ (replies[1], test.resolved (nullptr));
    EXPECT_EQ (test.processor().getAppStateJson(), R"({"settings":{"a":1,"b":3}})");

    const auto state = test.call ("__getState__", nlohmann::json::array());
    EXPECT_EQ (state.back(), test.resolved (R"({"settings":{"a":1,"b":3}})"));
}

TEST (PageFunctions, state_update_that_cannot_merge_is_rejected_with_the_json_library_text)
{
    ProcessorWithViews test;
    test.openView();
    // A JSON array cannot be merged into an object, so the JSON library's type_error 312 text
    // comes back as the rejection. It is the only reply, so nothing was pushed to the page first.
    const auto replies = test.call ("__requestStateUpdate__", R"(["settings", "[1,2]"])"_json);
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_NE (replies[0].find (".reject(\"[json.exception.type_error.312] cannot use update() with "), std::string::npos) << replies[0];
}

TEST (PageFunctions, latest_state_and_track_properties_reach_the_page_before_the_reply)
{
    ProcessorWithViews test;
    test.openView();

    // Two replies are expected: the push script to the page, then the resolve.
    const auto state = test.call ("__requestLatestState__", nlohmann::json::array());
    ASSERT_EQ (state.size(), 2u);
    EXPECT_EQ (countCalls (state, "__receiveStateUpdate__"), 1u);

    const auto track = test.call ("__requestTrackProperties__", nlohmann::json::array());
    ASSERT_EQ (track.size(), 2u);
    EXPECT_EQ (countCalls (track, "__receiveTrackProperties__"), 1u);
}

TEST (PageFunctions, fixed_facts_of_the_plugin)
{
    ProcessorWithViews test;
    test.openView();
    // Each getter must resolve to a fixed text. The host name is whatever juce::PluginHostType
    // reports in the test process.
    const std::vector<std::pair<std::string, std::string>> facts {
        { "__getBaseUrlForNativeFetch__", "revura://dedivu.local" },
        { "__getBuildNumber__", "28966381356.1" },
        { "__getBuildVariant__", "release" },
        { "__getHostApplicationName__", juce::PluginHostType().getHostDescription() },
    };
    for (const auto& [function, value] : facts)
    {
        const auto replies = test.call (function, nlohmann::json::array());
        EXPECT_EQ (replies.back(), test.resolved (value)) << function;
    }
}

// A track name from the host is text of any kind; it must neither break the page script nor
// make the state text throw.
TEST (ProcessorWebView, track_name_with_script_syntax_and_broken_text_reaches_the_page_as_text)
{
    ProcessorWithViews test;
    test.openView();

    // UTF-32 text holding a lone high surrogate (0xd800) followed by backtick and ${x}
    // template-literal syntax. The page script must carry them escaped as \` and \$, so they stay
    // plain text.
    const juce::juce_wchar loneSurrogate[] = { 'a', 0xd800, '`', '$', '{', 'x', '}', 0 };
    juce::AudioProcessor::TrackProperties properties;
    properties.name = juce::String (juce::CharPointer_UTF32 (loneSurrogate));
    EXPECT_NO_THROW (test.processor().updateTrackProperties (properties));
    ASSERT_EQ (countCalls (*test.scripts, "__receiveTrackProperties__"), 1u);
    EXPECT_NE (test.scripts->back().find ("\\`\\${x}"), std::string::npos) << test.scripts->back();

    juce::MemoryBlock saved;
    // Saving the state must not throw on the broken text either.
    EXPECT_NO_THROW (test.processor().getStateInformation (saved));
}

TEST (ProcessorWebView, closing_the_view_forgets_the_graph_only_when_configured)
{
    for (const bool clear : { false, true })
    {
        // The third configuration value decides whether closing the view clears the stored graph
        // state. The first two stay fixed across both rounds.
        ProcessorWithViews test ({ false, true, clear });
        test.processor().setGraphState ("graph");
        test.openView();
        test.processor().destroyWebView();

        juce::MemoryBlock saved;
        test.processor().getStateInformation (saved);
        // With clear set, graphState is saved as ""; otherwise the "graph" set before opening
        // survives the close.
        EXPECT_EQ (nlohmann::json::parse (saved.toString().toStdString())["graphState"], clear ? "" : "graph");
    }
}

TEST (Editor, takes_the_remembered_size_and_keeps_it_for_the_next_window)
{
    ProcessorWithViews test;
    const IntegrationAudioProcessorEditor::Configuration record { {}, false, false, 420, 700, 2000, 1280, true, false };

    {
        // With nothing remembered yet, the first window opens at 420 by 720 and takes its limits
        // from the record.
        IntegrationAudioProcessorEditor editor (test.processor(), record);
        EXPECT_EQ (editor.getWidth(), 420);
        EXPECT_EQ (editor.getHeight(), 720);
        editor.setSize (900, 1000);
    }
    // After the editor is destroyed, the processor holds its last size, so the next editor can use
    // it.
    EXPECT_EQ (test.processor().editorBounds, juce::Rectangle<int> (0, 0, 900, 1000));

    IntegrationAudioProcessorEditor reopened (test.processor(), record);
    // The remembered 900 by 1000 wins over the record's start size, even though the record is
    // unchanged.
    EXPECT_EQ (reopened.getWidth(), 900);
    EXPECT_EQ (reopened.getHeight(), 1000);
    const auto* limits = reopened.getConstrainer();
    ASSERT_NE (limits, nullptr);
    // The four limits are packed into a Rectangle only to compare them at once: 420 to 2000 wide
    // and 700 to 1280 tall.
    EXPECT_EQ (juce::Rectangle<int> (limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(), limits->getMaximumHeight()),
               juce::Rectangle<int> (420, 700, 2000, 1280));
}

TEST (Editor, closing_tells_the_page_once_before_its_view_goes)
{
    ProcessorWithViews test;
    auto editor = std::make_unique<IntegrationAudioProcessorEditor> (test.processor(), IntegrationAudioProcessorEditor::Configuration {});

    // Without a window system the editor never gets a peer, so the view is made as the editor
    // would make it; it is not ready, so nothing is embedded.
    test.processor().createWebViewIfNeeded();
    ASSERT_TRUE (test.processor().getWebView().isCreated());

    bool viewHeldWhenAnnounced = false;
    // The slot records whether the view still exists when the destruction is announced. True means
    // listeners hear before the view is torn down.
    const auto connection = test.processor().onWebViewDestroyed ([&] {
        viewHeldWhenAnnounced = test.processor().getWebView().isCreated();
    });

    // Destroying the editor must send __editorDestroyed__ exactly once, then leave no view behind.
    editor.reset();
    EXPECT_EQ (countCalls (*test.scripts, "__editorDestroyed__"), 1u);
    EXPECT_TRUE (viewHeldWhenAnnounced);
    EXPECT_FALSE (test.processor().getWebView().isCreated());
}

TEST (Editor, reopening_with_recreation_leaves_a_fresh_view_behind)
{
    ProcessorWithViews test;
    IntegrationAudioProcessorEditor::Configuration record;
    record.recreateWebViewOnClose = true;

    test.processor().createWebViewIfNeeded();
    // With recreateWebViewOnClose, closing the editor destroys the view and makes a new one. That
    // gives two views in all, and one still exists afterwards.
    std::make_unique<IntegrationAudioProcessorEditor> (test.processor(), record).reset();

    EXPECT_TRUE (test.processor().getWebView().isCreated());
    EXPECT_EQ (test.viewsMade, 2);
}
} // namespace
} // namespace revura
