/*
 * Tests PageView, which binds named page functions into a browser view and routes JSON call
 * messages from the page to C++ handlers. bind installs a document-start script that defines
 * window[name] to post {id, fn, params} through the given message handler. invokeBinding parses an
 * incoming message, checks its id and function, and calls the handler with the params and a Reply.
 * Calling the Reply evaluates a script that resolves or rejects window._fnBindings[id] and then
 * deletes it. The fixture's ObservedBrowserView copies every evaluated script into a list the test
 * holds, which survives the view.
 */
#include "ObservedBrowserView.h"
#include "plugin/webview/PageView.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <stdexcept>

namespace revura
{
namespace
{
using test::ObservedBrowserView;

// The message-handler expression handed to PageView; the injected script must call it with each
// message.
constexpr const char* postMessage = "window.webkit.messageHandlers.revura.postMessage";

struct PageViewTest : ::testing::Test
{
    PageViewTest()
    {
        // browser is a raw pointer to the fake that PageView owns, usable only while view lives.
        auto fake = std::make_unique<ObservedBrowserView> (scripts);
        browser = fake.get();
        view = std::make_unique<PageView> (std::move (fake), postMessage);
    }

    /** Binds a function that records its calls and keeps their replies for the test to give. */
    void bindRecorder (const std::string& name)
    {
        // Replies are stored rather than called, so each test decides when and how a call is
        // settled.
        ASSERT_TRUE (view->bind (name, [this] (const nlohmann::json& params, PageView::Reply reply)
        {
            received.push_back (params);
            replies.push_back (std::move (reply));
        }));
        // Clearing after bind leaves only scripts caused by later calls and replies.
        scripts->clear();
    }

    ObservedBrowserView::Scripts scripts = std::make_shared<std::vector<std::string>>();
    ObservedBrowserView* browser = nullptr;
    std::unique_ptr<PageView> view;
    std::vector<nlohmann::json> received;
    std::vector<PageView::Reply> replies;
};

TEST_F (PageViewTest, bind_installs_the_page_function_for_later_documents_and_the_current_one)
{
    ASSERT_TRUE (view->bind ("__getState__", [] (const nlohmann::json&, PageView::Reply) {}));

    ASSERT_EQ (browser->documentStartScripts.size(), 1u);
    // bind also evaluated the very script it registered for later documents, so the page already
    // loaded gets the function too.
    ASSERT_EQ (*scripts, browser->documentStartScripts);
    const auto& script = browser->documentStartScripts.front();
    EXPECT_NE (script.find (R"(window["__getState__"] = function())"), std::string::npos);
    EXPECT_NE (script.find (R"(fn: "__getState__")"), std::string::npos);
    EXPECT_NE (script.find (std::string (postMessage) + "(message);"), std::string::npos);
    // The pending-call table is created only when absent, so binding more functions keeps calls
    // already waiting.
    EXPECT_NE (script.find ("window._fnBindings = window._fnBindings || { messageID: 1 };"), std::string::npos);
}

// The step runs in the caller's turn (the drag functions cancel the dragstart being dispatched),
// so it comes before the call is posted, in the function itself.
TEST_F (PageViewTest, a_step_before_the_call_runs_in_the_page_function_before_the_post)
{
    ASSERT_TRUE (view->bind ("__performDrag__", [] (const nlohmann::json&, PageView::Reply) {}, "window.stepRan = true;"));

    const auto& script = browser->documentStartScripts.front();
    const auto step = script.find ("window.stepRan = true;");
    ASSERT_NE (step, std::string::npos);
    EXPECT_GT (step, script.find (R"(window["__performDrag__"] = function())"));
    EXPECT_LT (step, script.find (std::string (postMessage) + "(message);"));
}

TEST_F (PageViewTest, bind_fails_and_stores_nothing_when_the_view_is_gone)
{
    // Once the fake has lost its helper, bind reports failure and keeps no handler, so the later
    // call reaches nothing.
    browser->loseHelper();
    EXPECT_FALSE (view->bind ("__getState__", [this] (const nlohmann::json& params, PageView::Reply) { received.push_back (params); }));

    view->invokeBinding (R"({"id":2,"fn":"__getState__","params":[]})");
    EXPECT_TRUE (received.empty());
}

struct MessageCase
{
    std::string message;
    bool dispatched;
    nlohmann::json params;
    std::string target;
};

class PageViewMessages : public PageViewTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P (PageViewMessages, dispatches_only_calls_of_bound_functions_with_usable_ids)
{
    bindRecorder ("__f__");
    view->invokeBinding (GetParam().message);

    if (! GetParam().dispatched)
    {
        EXPECT_TRUE (received.empty());
        return;
    }

    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received.front(), GetParam().params);
    // Replying with null and no error must resolve the promise kept under the message's id.
    replies.front() (nullptr, {});
    ASSERT_EQ (scripts->size(), 1u);
    EXPECT_TRUE (scripts->front().starts_with (GetParam().target + ".resolve(")) << scripts->front();
}

// A numeric id, or a string of decimal digits as with "17", selects window._fnBindings[id]; absent
// params reach the handler as null. Id 0 as number or string, non-digit or fractional ids, a
// missing id, an unbound or non-string fn, a JSON array and non-JSON text never reach the handler.
INSTANTIATE_TEST_SUITE_P (PageView, PageViewMessages, ::testing::Values (
    MessageCase { R"({"id":2,"fn":"__f__","params":[]})", true, nlohmann::json::array(), "window._fnBindings[2]" },
    MessageCase { R"({"id":3,"fn":"__f__","params":["a",1,2.5,true,null,{"k":"v"}]})", true, R"(["a",1,2.5,true,null,{"k":"v"}])"_json, "window._fnBindings[3]" },
    MessageCase { R"({"id":"17","fn":"__f__","params":["12345678901234567890"]})", true, R"(["12345678901234567890"])"_json, "window._fnBindings[17]" },
    MessageCase { R"({"id":4,"fn":"__f__"})", true, nullptr, "window._fnBindings[4]" },
    MessageCase { R"({"id":0,"fn":"__f__","params":[]})", false, {}, {} },
    MessageCase { R"({"id":"0","fn":"__f__","params":[]})", false, {}, {} },
    MessageCase { R"({"id":"x5","fn":"__f__","params":[]})", false, {}, {} },
    MessageCase { R"({"id":1.5,"fn":"__f__","params":[]})", false, {}, {} },
    MessageCase { R"({"fn":"__f__","params":[]})", false, {}, {} },
    MessageCase { R"({"id":5,"fn":"__unbound__","params":[]})", false, {}, {} },
    MessageCase { R"({"id":5,"fn":7,"params":[]})", false, {}, {} },
    MessageCase { R"([5,"__f__"])", false, {}, {} },
    MessageCase { "not json", false, {}, {} },
    MessageCase { "", false, {}, {} }));

struct UndecodableCase
{
    std::string message;
    std::string target;
};

class UndecodableCalls : public PageViewTest, public ::testing::WithParamInterface<UndecodableCase> {};

// JSON.stringify writes half of a split emoji as an escape no UTF-8 decoder takes; the call must
// still be answered once, with a rejection, and never reach its handler.
TEST_P (UndecodableCalls, are_rejected_once_without_reaching_the_handler)
{
    bindRecorder ("__f__");
    view->invokeBinding (GetParam().message);

    EXPECT_TRUE (received.empty());
    ASSERT_EQ (scripts->size(), 1u);
    EXPECT_EQ (scripts->front(), GetParam().target + ".reject(\"Invalid arguments\"); delete " + GetParam().target + ";");
}

// The last case puts an escaped backslash before the lone surrogate escape, lists the keys in
// another order and gives the id as a string; it is rejected all the same.
INSTANTIATE_TEST_SUITE_P (PageView, UndecodableCalls, ::testing::Values (
    UndecodableCase { R"({"id":6,"fn":"__f__","params":["\ud83d"]})", "window._fnBindings[6]" },
    UndecodableCase { R"({"id":7,"fn":"__f__","params":["a\ude00b"]})", "window._fnBindings[7]" },
    UndecodableCase { R"({"id":8,"fn":"__f__","params":["\ude00\ud83d"]})", "window._fnBindings[8]" },
    UndecodableCase { R"({"params":["\\\ud83d"],"fn":"__f__","id":"9"})", "window._fnBindings[9]" }));

TEST_F (PageViewTest, escaped_surrogate_pairs_and_escaped_backslashes_are_ordinary_text)
{
    bindRecorder ("__f__");
    view->invokeBinding (R"({"id":2,"fn":"__f__","params":["\ud83d\ude00","\\ud83d"]})");
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received.front(), nlohmann::json::array ({ "\xf0\x9f\x98\x80", "\\ud83d" }));
}

TEST_F (PageViewTest, a_message_nested_too_deeply_is_no_call)
{
    bindRecorder ("__f__");
    const auto message = [] (std::size_t paramsDepth) {
        return R"({"id":9,"fn":"__f__","params":)" + std::string (paramsDepth, '[') + std::string (paramsDepth, ']') + "}";
    };

    view->invokeBinding (message (255)); // 256 levels with the message itself
    EXPECT_EQ (received.size(), 1u);

    // At 257 levels or more the message is dropped with no script at all, not even a rejection.
    view->invokeBinding (message (256));
    view->invokeBinding (message (50000));
    EXPECT_EQ (received.size(), 1u);
    EXPECT_TRUE (scripts->empty());
}

TEST_F (PageViewTest, reply_resolves_with_compact_json_and_deletes_the_pending_call)
{
    bindRecorder ("__f__");
    view->invokeBinding (R"({"id":7,"fn":"__f__","params":[]})");
    // The value is written as compact JSON with its inner quote escaped, followed by deletion of
    // the pending entry.
    replies.front() (nlohmann::json { { "a", "b\"c" }, { "n", 1 } }, {});

    ASSERT_EQ (scripts->size(), 1u);
    EXPECT_EQ (scripts->front(), R"(window._fnBindings[7].resolve({"a":"b\"c","n":1}); delete window._fnBindings[7];)");
}

TEST_F (PageViewTest, reply_with_an_error_rejects_with_the_text_as_a_json_string)
{
    bindRecorder ("__f__");
    view->invokeBinding (R"({"id":8,"fn":"__f__","params":[]})");
    // The error text is encoded as a JSON string, so its quotes come out escaped inside
    // reject(...).
    replies.front() (nullptr, "Invalid \"arguments\"");

    ASSERT_EQ (scripts->size(), 1u);
    EXPECT_EQ (scripts->front(), R"(window._fnBindings[8].reject("Invalid \"arguments\""); delete window._fnBindings[8];)");
}

TEST_F (PageViewTest, handler_exception_rejects_the_call_with_its_text)
{
    // A thrown std::exception is caught by the dispatch, and its what() text becomes the
    // rejection.
    ASSERT_TRUE (view->bind ("__f__", [] (const nlohmann::json&, PageView::Reply) { throw std::invalid_argument ("Invalid arguments"); }));
    scripts->clear();

    view->invokeBinding (R"({"id":9,"fn":"__f__","params":[]})");
    ASSERT_EQ (scripts->size(), 1u);
    EXPECT_EQ (scripts->front(), R"(window._fnBindings[9].reject("Invalid arguments"); delete window._fnBindings[9];)");
}

TEST_F (PageViewTest, a_non_standard_exception_does_not_leave_the_dispatch)
{
    ASSERT_TRUE (view->bind ("__f__", [] (const nlohmann::json&, PageView::Reply) { throw 42; }));
    // A thrown value that is not a std::exception must not escape invokeBinding either.
    EXPECT_NO_THROW (view->invokeBinding (R"({"id":9,"fn":"__f__","params":[]})"));
}

// Text from the file system or the host may hold bytes that are not UTF-8.
TEST_F (PageViewTest, replies_with_invalid_utf8_are_sent_with_replacement_characters)
{
    bindRecorder ("__f__");
    view->invokeBinding (R"({"id":10,"fn":"__f__","params":[]})");
    view->invokeBinding (R"({"id":11,"fn":"__f__","params":[]})");

    // The value and the error each hold a byte that is not UTF-8; each must be sent with that byte
    // replaced by the replacement character's UTF-8 bytes rather than throwing.
    EXPECT_NO_THROW (replies[0] (std::string ("bad \xff byte"), {}));
    EXPECT_NO_THROW (replies[1] (nullptr, std::string ("bad \xc3 error")));
    ASSERT_EQ (scripts->size(), 2u);
    EXPECT_NE (scripts->at (0).find ("\"bad \xef\xbf\xbd byte\""), std::string::npos) << scripts->at (0);
    EXPECT_NE (scripts->at (1).find ("\"bad \xef\xbf\xbd error\""), std::string::npos) << scripts->at (1);
}

TEST_F (PageViewTest, reply_after_the_view_is_gone_does_nothing)
{
    bindRecorder ("__f__");
    view->invokeBinding (R"({"id":12,"fn":"__f__","params":[]})");
    // scripts outlives the view, so any evaluation by the late reply would show up in it.
    view.reset();

    EXPECT_NO_THROW (replies.front() ("late", {}));
    EXPECT_TRUE (scripts->empty());
}

TEST_F (PageViewTest, binding_a_name_again_replaces_its_handler)
{
    int first = 0, second = 0;
    ASSERT_TRUE (view->bind ("__f__", [&] (const nlohmann::json&, PageView::Reply) { ++first; }));
    // The second bind replaces the first handler, so only second counts.
    ASSERT_TRUE (view->bind ("__f__", [&] (const nlohmann::json&, PageView::Reply) { ++second; }));

    view->invokeBinding (R"({"id":2,"fn":"__f__","params":[]})");
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);
}

// The injected script and the reply scripts, run by a real JavaScript engine with a stand-in for
// WebKit's message handler: ids count from 2, BigInts arrive as decimal strings, and a promise
// settles through the reply scripts exactly once.
TEST_F (PageViewTest, injected_script_and_reply_scripts_work_in_a_javascript_engine)
{
    // The test needs node at exactly this path and is skipped without it.
    if (! juce::File ("/usr/bin/node").existsAsFile())
        GTEST_SKIP() << "node is not installed";

    bindRecorder ("__f__");
    // bindRecorder cleared the evaluated scripts, but the registered binding script is still kept
    // by the fake.
    const auto bindingScript = browser->documentStartScripts.front();

    view->invokeBinding (R"({"id":2,"fn":"__f__","params":[]})");
    view->invokeBinding (R"({"id":3,"fn":"__f__","params":[]})");
    // replies[0] resolves id 2 with "first" and replies[1] rejects id 3, so the scripts list holds
    // the resolve and then the reject.
    replies[0] ("first", {});
    replies[1] (nullptr, "Invalid arguments");
    const auto resolveScript = scripts->at (0);
    const auto rejectScript = scripts->at (1);

    const auto program = "globalThis.window = globalThis;\n"
                         "const posted = [];\n"
                         "window.webkit = { messageHandlers: { revura: { postMessage: (text) => posted.push(JSON.parse(text)) } } };\n"
                         + bindingScript +
                         "const results = [];\n"
                         "window.__f__().then((v) => results.push(['resolved', v]), (e) => results.push(['rejected', e]));\n"
                         "window.__f__(12345678901234567890n, 'a', undefined).then((v) => results.push(['resolved', v]), (e) => results.push(['rejected', e]));\n"
                         + resolveScript + "\n" + rejectScript + "\n"
                         "let secondReplyFailed = false;\n"
                         "try { " + resolveScript + " } catch (e) { secondReplyFailed = true; }\n"
                         "setTimeout(() => process.stdout.write(JSON.stringify({ posted, results, secondReplyFailed })), 0);\n";

    const auto file = juce::File::createTempFile (".js");
    ASSERT_TRUE (file.replaceWithText (program, false, false, nullptr));
    juce::ChildProcess node;
    ASSERT_TRUE (node.start (juce::StringArray { "/usr/bin/node", file.getFullPathName() }));
    const auto output = node.readAllProcessOutput().toStdString();
    file.deleteFile();

    const auto expected = R"({
        "posted": [ { "id": 2, "fn": "__f__", "params": [] },
                    { "id": 3, "fn": "__f__", "params": [ "12345678901234567890", "a", null ] } ],
        "results": [ [ "resolved", "first" ], [ "rejected", "Invalid arguments" ] ],
        "secondReplyFailed": true
    })"_json;
    // Parsing with exceptions off turns bad output into a discarded value, so the comparison fails
    // and prints the output instead of throwing.
    EXPECT_EQ (nlohmann::json::parse (output, nullptr, false), expected) << output;
}
} // namespace
} // namespace revura
