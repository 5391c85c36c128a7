// The page functions that act on the plug-in window and the desktop (drags, clipboard, keys,
// window size, history, cookies, external addresses), called as the page calls them, with and
// without an open editor.
#include "PageCallHarness.h"
#include "StandInLauncher.h"

#include "bindings/WindowPageFunctions.h"
#include "plugin/webview/ExternalBrowser.h"
#include "revura/desktop/FileUri.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace revura
{
namespace
{
using test::ProcessorHarness;
using test::ProcessorWithViews;

// Every fixture below is built from these options, so the size expectations depend on these exact
// bounds: a request of 100 by 100 ends at the minimum 420 by 700, and a width of 3000 ends at the
// maximum 2000.
ProcessorHarness::Options withEditorLimits()
{
    ProcessorHarness::Options options;
    options.editor.minWidth = 420;
    options.editor.minHeight = 700;
    options.editor.maxWidth = 2000;
    options.editor.maxHeight = 1280;
    options.editor.hasLimits = true;
    return options;
}

// Each test gets a processor with the limited editor options and an open page view. The window
// exists only after openEditor, so a test that never calls it runs the page functions with the
// editor hidden.
struct DesktopPageFunctions : ::testing::Test
{
    DesktopPageFunctions() { test.openView(); }

    /** The settlements of one call: exactly one is expected. */
    std::vector<std::string> call (const std::string& function, const nlohmann::json& params)
    {
        // Each script the harness returns for the call is reduced to its settlement text. The
        // vector's size is therefore the number of replies: one for a call answered at once, none
        // for a custom-data drag still waiting for its end.
        std::vector<std::string> settlements;
        for (const auto& script : test.call (function, params))
            settlements.push_back (ProcessorWithViews::settlement (script));
        return settlements;
    }

    // The processor creates the editor and the fixture's unique_ptr owns it from here. gtest's
    // fatal assertions return only from the function they are in, so a null editor ends this
    // helper, not the calling test.
    void openEditor()
    {
        editor.reset (test.processor().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
    }

    // Declared before editor, so it is destroyed after it: members go in reverse order, and the
    // editor never outlives the processor it was made for.
    ProcessorWithViews test { withEditorLimits() };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

using Settled = std::vector<std::string>;

struct CallCase
{
    std::string function;
    nlohmann::json params;
    std::string settlement; // what the one reply does: ProcessorWithViews::resolves or rejects
};

// No SetUp here, so no editor is opened and every case runs against a hidden window.
class WithoutEditor : public DesktopPageFunctions, public ::testing::WithParamInterface<CallCase> {};

// Without the window these functions answer their own text once and do nothing else; the
// editor is tested before the arguments.
TEST_P (WithoutEditor, reply_once_and_do_nothing)
{
    // Comparing with a one-element vector checks both that exactly one reply came and what it
    // says.
    EXPECT_EQ (call (GetParam().function, GetParam().params), Settled { GetParam().settlement });
    EXPECT_TRUE (test.current->drags.empty());
}

// Some cases are refused for the missing window, and the rest need no window. Among those, a
// clipboard copy refuses a missing or non-string argument. It answers false, not an error, for a
// missing file, a folder and a relative name. Reading custom drag data with no drag resolves an
// empty string.
INSTANTIATE_TEST_SUITE_P (DesktopFunctions, WithoutEditor, ::testing::Values (
    CallCase { "__performDrag__", { 1, 2 }, ProcessorWithViews::rejects ("cannot perform drag when the UI is hidden!") },
    CallCase { "__performTextDrag__", { "text", "x" }, ProcessorWithViews::rejects ("cannot perform drag, editor does not exist!") },
    CallCase { "__sendSpaceKeyEvent__", nlohmann::json::array(), ProcessorWithViews::rejects ("cannot send space key event, editor does not exist!") },
    CallCase { "__sendBackspaceKeyEvent__", nlohmann::json::array(), ProcessorWithViews::rejects ("cannot send backspace key event, editor does not exist!") },
    CallCase { "__sendWindowsKeyEvent__", { "not a number" }, ProcessorWithViews::rejects ("cannot send windows key event, editor does not exist!") },
    CallCase { "__dragResizeBottomRightCorner__", nlohmann::json::array(), ProcessorWithViews::rejects ("cannot resize window, editor does not exist!") },
    CallCase { "__requestWindowSize__", nlohmann::json::array(), ProcessorWithViews::rejects ("cannot resize window, editor does not exist!") },
    CallCase { "__openInExternalBrowser__", { "https://example.com" }, ProcessorWithViews::rejects ("don't try opening an external browser when the UI is hidden!") },
    // These need no window.
    CallCase { "__readCustomDragData__", nlohmann::json::array(), ProcessorWithViews::resolves ("") },
    CallCase { "__copyFileToClipboard__", { 5 }, ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__copyFileToClipboard__", nlohmann::json::array(), ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__copyFileToClipboard__", { "/no/such/file.wav" }, ProcessorWithViews::resolves (false) },
    CallCase { "__copyFileToClipboard__", { "/tmp" }, ProcessorWithViews::resolves (false) },
    CallCase { "__copyFileToClipboard__", { "relative.wav" }, ProcessorWithViews::resolves (false) },
    CallCase { "__enableMacOSClipboardShortcuts__", { "yes" }, ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__enableMacOSClipboardShortcuts__", nlohmann::json::array(), ProcessorWithViews::rejects ("Invalid arguments") }));

class WithEditor : public DesktopPageFunctions, public ::testing::WithParamInterface<CallCase>
{
protected:
    void SetUp() override { openEditor(); }
};

TEST_P (WithEditor, arguments_are_tested_and_answered_once)
{
    EXPECT_EQ (call (GetParam().function, GetParam().params), Settled { GetParam().settlement });
}

// Read together, the cases show the order of checks. Argument count and kinds come first ("Invalid
// arguments"). A drag with neither a usable file path nor custom data then fails with "Drag
// failed", and a path naming nothing or a folder is reported missing. A key code given as the text
// "13" is refused, while 13.9 and 1e300 are accepted. A single size argument is out of range. A
// file address or "--help" resolves false, and an empty text drag resolves false.
INSTANTIATE_TEST_SUITE_P (DesktopFunctions, WithEditor, ::testing::Values (
    CallCase { "__performDrag__", nlohmann::json::array(), ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__performDrag__", { "a.wav" }, ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__performDrag__", { nlohmann::json::object(), nlohmann::json::object() }, ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__performDrag__", { nlohmann::json::object() }, ProcessorWithViews::rejects ("Drag failed") },
    CallCase { "__performDrag__", { { { "filePath", 5 }, { "customData", false } } }, ProcessorWithViews::rejects ("Drag failed") },
    CallCase { "__performDrag__", { { { "filePath", "/tmp" } } }, ProcessorWithViews::rejects ("Dragged file does not exist on disk") },
    CallCase { "__performDrag__", { { { "filePath", "/no/such/file.wav" }, { "customData", "x" } } }, ProcessorWithViews::rejects ("Dragged file does not exist on disk") },
    CallCase { "__performTextDrag__", { "text" }, ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__performTextDrag__", { "text", 2 }, ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__performTextDrag__", { "", "second" }, ProcessorWithViews::resolves (false) },
    CallCase { "__sendWindowsKeyEvent__", nlohmann::json::array(), ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__sendWindowsKeyEvent__", { 13, 13 }, ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__sendWindowsKeyEvent__", { "13" }, ProcessorWithViews::rejects ("Value is not an int64") },
    CallCase { "__sendWindowsKeyEvent__", { 13.9 }, ProcessorWithViews::resolves (nullptr) },
    CallCase { "__sendWindowsKeyEvent__", { 1e300 }, ProcessorWithViews::resolves (nullptr) },
    CallCase { "__sendSpaceKeyEvent__", { "ignored" }, ProcessorWithViews::resolves (nullptr) },
    CallCase { "__sendBackspaceKeyEvent__", nlohmann::json::array(), ProcessorWithViews::resolves (nullptr) },
    CallCase { "__requestWindowSize__", { 500 }, ProcessorWithViews::rejects ("Index out of range") },
    CallCase { "__openInExternalBrowser__", nlohmann::json::array(), ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__openInExternalBrowser__", { 7 }, ProcessorWithViews::rejects ("Invalid arguments") },
    CallCase { "__openInExternalBrowser__", { "file:///etc/passwd" }, ProcessorWithViews::resolves (false) },
    CallCase { "__openInExternalBrowser__", { "--help" }, ProcessorWithViews::resolves (false) }));

struct SizeCase
{
    nlohmann::json params;
    int width;
    int height;
};

class RequestedWindowSizes : public DesktopPageFunctions, public ::testing::WithParamInterface<SizeCase>
{
protected:
    void SetUp() override { openEditor(); }
};

// The editor of these tests is limited to 420 to 2000 by 700 to 1280.
TEST_P (RequestedWindowSizes, stay_within_the_editor_limits)
{
    // Every request resolves null, even one whose values cannot be read; only the resulting size
    // differs.
    EXPECT_EQ (call ("__requestWindowSize__", GetParam().params), Settled { ProcessorWithViews::resolves (nullptr) });
    EXPECT_EQ (editor->getWidth(), GetParam().width);
    EXPECT_EQ (editor->getHeight(), GetParam().height);
}

// Traced through the limits: 800.9 by 900.9 drops the fractions to 800 by 900, and "801" and
// "902px" are read by their leading digits. Text without digits, null and booleans fall to the
// minimums 420 by 700. 1e12 by -1e12 clamps to 2000 by 700, and 3000 by 1280 becomes 2000 by 1280
// with the third argument ignored.
INSTANTIATE_TEST_SUITE_P (DesktopFunctions, RequestedWindowSizes, ::testing::Values (
    SizeCase { { 100, 100 }, 420, 700 },
    SizeCase { { 800, 900 }, 800, 900 },
    SizeCase { { 800.9, 900.9 }, 800, 900 },
    SizeCase { { "801", "902px" }, 801, 902 },
    SizeCase { { "wide", nullptr }, 420, 700 },
    SizeCase { { true, false }, 420, 700 },
    SizeCase { { 1e12, -1e12 }, 2000, 700 },
    SizeCase { { 3000, 1280, "extra" }, 2000, 1280 }));

// clampToLimits maps any double into the given int range, NaN and infinities included. Values
// above go to the upper bound, values below and NaN to the lower, and values within are truncated
// toward zero. With int's own maximum as the bound, 1e12 and 2147483647.5 sit past what any int
// can hold.
TEST (WindowSizeLimits, any_double_is_clamped_without_overflow)
{
    constexpr auto intMax = std::numeric_limits<int>::max();
    EXPECT_EQ (bindings::clampToLimits (1e12, 1, intMax), intMax);
    EXPECT_EQ (bindings::clampToLimits (-1e12, 1, intMax), 1);
    // NaN compares false with every bound; the result here is the lower bound 1.
    EXPECT_EQ (bindings::clampToLimits (std::nan (""), 1, intMax), 1);
    EXPECT_EQ (bindings::clampToLimits (std::numeric_limits<double>::infinity(), 1, intMax), intMax);
    EXPECT_EQ (bindings::clampToLimits (2147483647.5, 1, intMax), intMax);
    // Truncation toward zero gives -13, where rounding down would give -14.
    EXPECT_EQ (bindings::clampToLimits (-13.9, std::numeric_limits<int>::min(), intMax), -13);
}

// An editor whose constrainer was taken away.
struct EditorWithoutLimits : juce::AudioProcessorEditor
{
    explicit EditorWithoutLimits (juce::AudioProcessor& processor) : juce::AudioProcessorEditor (processor) {}
    void paint (juce::Graphics&) override {}
};

// Without a constrainer, setSizeWithinLimits still keeps sizes positive: each side is floored at
// 1, and a width of 5000 is kept as given.
TEST (WindowSizeLimits, an_editor_without_limits_takes_any_positive_size)
{
    ProcessorHarness harness;
    EditorWithoutLimits editor (*harness.processor);
    editor.setConstrainer (nullptr);
    ASSERT_EQ (editor.getConstrainer(), nullptr);

    // A height of 0 becomes 1.
    bindings::setSizeWithinLimits (editor, 5000, 0);
    EXPECT_EQ (editor.getWidth(), 5000);
    EXPECT_EQ (editor.getHeight(), 1);
    // A width of -7 and a NaN height both become 1.
    bindings::setSizeWithinLimits (editor, -7, std::nan (""));
    EXPECT_EQ (editor.getWidth(), 1);
    EXPECT_EQ (editor.getHeight(), 1);
}

TEST_F (DesktopPageFunctions, a_file_drag_offers_the_file_uri_and_replies_at_once)
{
    openEditor();
    const auto folder = test::makeTemporaryFolder();
    // The name holds a space and a two-byte UTF-8 character. The expected URI percent-encodes the
    // space as %20 and each of those two bytes separately.
    const auto file = folder.getChildFile ("a b\xc3\xa9.wav");
    ASSERT_TRUE (file.create().wasOk());

    // base64Img is an extra member the call accepts. Without customData the drag replies at once
    // with null.
    EXPECT_EQ (call ("__performDrag__", { { { "filePath", file.getFullPathName().toStdString() }, { "base64Img", "AAAA" } } }),
               Settled { ProcessorWithViews::resolves (nullptr) });
    ASSERT_EQ (test.current->drags.size(), 1u);
    EXPECT_EQ (test.current->drags[0].content.fileUri, desktop::fileUriFor (folder.getFullPathName().toStdString()) + "/a%20b%C3%A9.wav");
    EXPECT_EQ (test.current->drags[0].content.customData, "");
    EXPECT_EQ (test.current->drags[0].content.text, "");

    // The user cancelling later changes nothing: the call has been answered.
    const auto before = test.scripts->size();
    test.current->finishDrag (false);
    // An unchanged count of test.scripts means finishing the drag sent nothing more to the page.
    EXPECT_EQ (test.scripts->size(), before);
    folder.deleteRecursively();
}

// A relative drag path named a file of the host's working folder (or, climbing, any file), and
// a path of 300,000 separators took JUCE minutes to clean up on the message thread.
TEST_F (DesktopPageFunctions, file_paths_must_be_absolute_and_within_the_system_limit)
{
    openEditor();
    const auto folder = test::makeTemporaryFolder();
    const auto file = folder.getChildFile ("take.wav");
    ASSERT_TRUE (file.create().wasOk());
    // A path relative to the host's working folder that really names the file, as the next line
    // checks, so its refusal comes from being relative and not from the file missing.
    const auto relative = file.getRelativePathFrom (juce::File::getCurrentWorkingDirectory()).toStdString();
    ASSERT_TRUE (juce::File::getCurrentWorkingDirectory().getChildFile (relative).existsAsFile());
    const auto path = file.getFullPathName().toStdString();
    // Replaces the leading separator with 300,000 of them. The path stays absolute and names the
    // same file once repeated separators collapse, but it is far longer than the system accepts.
    const auto longPath = std::string (300000, '/') + path.substr (1);

    // Each refused path is tried three ways: as a plain drag, as a custom-data drag that would
    // otherwise wait for its drop, and as a clipboard copy, which answers false rather than an
    // error.
    for (const auto& refused : { relative, longPath })
    {
        EXPECT_EQ (call ("__performDrag__", { { { "filePath", refused } } }), Settled { ProcessorWithViews::rejects ("Dragged file does not exist on disk") });
        EXPECT_EQ (call ("__performDrag__", { { { "filePath", refused }, { "customData", "x" } } }),
                   Settled { ProcessorWithViews::rejects ("Dragged file does not exist on disk") });
        EXPECT_EQ (call ("__copyFileToClipboard__", { refused }), Settled { ProcessorWithViews::resolves (false) });
    }
    // None of the four refused drag calls reached the view.
    EXPECT_TRUE (test.current->drags.empty());

    // Within the limit, repeated separators and steps that stay are cleaned up.
    EXPECT_EQ (call ("__performDrag__", { { { "filePath", "//." + path } } }), Settled { ProcessorWithViews::resolves (nullptr) });
    ASSERT_EQ (test.current->drags.size(), 1u);
    EXPECT_EQ (test.current->drags[0].content.fileUri, desktop::fileUriFor (path));
    folder.deleteRecursively();
}

TEST_F (DesktopPageFunctions, a_drag_with_custom_data_replies_when_it_ends)
{
    openEditor();
    const auto folder = test::makeTemporaryFolder();
    const auto file = folder.getChildFile ("a.wav");
    ASSERT_TRUE (file.create().wasOk());

    // A dropped drag resolves null and a cancelled one rejects with "Drag failed". Both rounds use
    // the same file and data.
    for (const bool dropped : { true, false })
    {
        // With customData the call sends no reply yet; the settlement waits for finishDrag.
        EXPECT_TRUE (call ("__performDrag__", { { { "filePath", file.getFullPathName().toStdString() }, { "customData", "{\"id\":7}" } } }).empty());
        // drags again holds exactly one entry in the second round, so the finished first drag is
        // not kept listed.
        ASSERT_EQ (test.current->drags.size(), 1u);
        EXPECT_EQ (test.current->drags[0].content.fileUri, desktop::fileUriFor (file.getFullPathName().toStdString()));
        EXPECT_EQ (test.current->drags[0].content.customData, "{\"id\":7}");

        test.current->finishDrag (dropped);
        EXPECT_EQ (ProcessorWithViews::settlement (test.scripts->back()),
                   dropped ? ProcessorWithViews::resolves (nullptr) : ProcessorWithViews::rejects ("Drag failed"));
    }

    // Custom data alone is dragged without a file.
    call ("__performDrag__", { { { "customData", "only data" } } });
    ASSERT_EQ (test.current->drags.size(), 1u);
    EXPECT_EQ (test.current->drags[0].content.fileUri, "");
    folder.deleteRecursively();
}

TEST_F (DesktopPageFunctions, a_drag_whose_view_process_is_gone_fails)
{
    openEditor();
    test.current->loseHelper();
    // Replies are dropped with the view's process; the drag itself must not stay pending.
    call ("__performDrag__", { { { "customData", "x" } } });
    // An empty drags list shows the custom-data drag was not started at all, rather than left
    // waiting for a drop.
    EXPECT_TRUE (test.current->drags.empty());
}

TEST_F (DesktopPageFunctions, a_text_drag_offers_the_first_string)
{
    openEditor();
    // The second argument is ignored here but must still be a string, as the WithEditor case with
    // a number shows. A non-empty text resolves true.
    EXPECT_EQ (call ("__performTextDrag__", { "dragged words", "ignored" }), Settled { ProcessorWithViews::resolves (true) });
    ASSERT_EQ (test.current->drags.size(), 1u);
    EXPECT_EQ (test.current->drags[0].content.text, "dragged words");
    EXPECT_EQ (test.current->drags[0].content.fileUri, "");
}

// No editor is opened: history and cookies are answered from the view alone.
TEST_F (DesktopPageFunctions, history_and_cookies_come_from_the_view)
{
    EXPECT_EQ (call ("__getNavigationAvailability__", nlohmann::json::array()),
               Settled { ProcessorWithViews::resolves ({ { "canGoBack", false }, { "canGoForward", false } }) });
    test.current->setNavigationState ({ true, false });
    EXPECT_EQ (call ("__getNavigationAvailability__", nlohmann::json::array()),
               Settled { ProcessorWithViews::resolves ({ { "canGoBack", true }, { "canGoForward", false } }) });

    EXPECT_EQ (call ("__clearCookies__", nlohmann::json::array()), Settled { ProcessorWithViews::resolves (true) });
    test.current->cookieDeletionSucceeds = false;
    EXPECT_EQ (call ("__clearCookies__", nlohmann::json::array()), Settled { ProcessorWithViews::resolves (false) });
    // Both calls reached the view, including the failing one, which is answered false rather than
    // with an error.
    EXPECT_EQ (test.current->cookieDeletions, 2);
}

TEST_F (DesktopPageFunctions, the_clipboard_shortcut_flag_is_the_view_holders)
{
    // The extra argument is ignored. The flag lands on the processor's web view and needs no
    // editor, while a missing or non-bool first argument is refused, as the WithoutEditor cases
    // show.
    EXPECT_EQ (call ("__enableMacOSClipboardShortcuts__", { true, "extra" }), Settled { ProcessorWithViews::resolves (nullptr) });
    EXPECT_TRUE (test.processor().getWebView().areClipboardShortcutsEnabled());
    EXPECT_EQ (call ("__enableMacOSClipboardShortcuts__", { false }), Settled { ProcessorWithViews::resolves (nullptr) });
    EXPECT_FALSE (test.processor().getWebView().areClipboardShortcutsEnabled());
}

TEST_F (DesktopPageFunctions, web_addresses_open_in_the_default_browser_without_a_shell)
{
    openEditor();
    test::StandInLauncher launcher;
    // Spaces and shell command syntax in the address must stay text; the launcher must receive it
    // unchanged as its single argument.
    const std::string address = "https://example.com/a b?x=$(touch /tmp/pwned)";
    EXPECT_EQ (call ("__openInExternalBrowser__", { address, "extra" }), Settled { ProcessorWithViews::resolves (true) });
    EXPECT_EQ (launcher.awaitArguments(), juce::StringArray (juce::String (address)));
}

// A page calling in a loop opens a few browsers a second, not hundreds: the others are refused
// without starting anything. The clock stands still, so the count does not depend on speed.
TEST_F (DesktopPageFunctions, external_addresses_open_a_few_times_a_second_and_the_rest_are_refused)
{
    openEditor();
    test::StandInLauncher launcher;
    // Held through a shared_ptr so the clock lambda, which copies the pointer, sees the later
    // one-second advance.
    auto now = std::make_shared<std::chrono::steady_clock::time_point> (std::chrono::steady_clock::now());
    // externalAddressLaunches() is one limit shared by every call, so its clock is set here and
    // given back to steady_clock at the end.
    externalAddressLaunches().setClock ([now] { return *now; });

    Settled replies;
    // Ten calls at one frozen instant: the first four are allowed and the remaining six refused.
    for (int i = 0; i < 10; ++i)
        for (const auto& reply : call ("__openInExternalBrowser__", { "https://example.com/" + std::to_string (i) }))
            replies.push_back (reply);
    const auto refusal = ProcessorWithViews::rejects ("too many external browser launches, try again in a moment!");
    EXPECT_EQ (replies, Settled ({ ProcessorWithViews::resolves (true), ProcessorWithViews::resolves (true), ProcessorWithViews::resolves (true),
                                   ProcessorWithViews::resolves (true), refusal, refusal, refusal, refusal, refusal, refusal }));
    EXPECT_EQ (launcher.awaitRuns (4), 4);

    // An address that is never opened is answered as before, limit or not.
    EXPECT_EQ (call ("__openInExternalBrowser__", { "file:///etc/passwd" }), Settled { ProcessorWithViews::resolves (false) });

    *now += std::chrono::seconds (1);
    // One second later the earlier launches have left the period, so this address opens and the
    // run count reaches five.
    EXPECT_EQ (call ("__openInExternalBrowser__", { "https://example.com/later" }), Settled { ProcessorWithViews::resolves (true) });
    EXPECT_EQ (launcher.awaitRuns (5), 5);
    externalAddressLaunches().setClock (std::chrono::steady_clock::now);
}

} // namespace
} // namespace revura
