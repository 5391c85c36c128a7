/*
 * Tests how the processor saves and restores its state through the host, and how it tells the
 * page. Saved state is exact JSON text with an appState value and a graphState string. Input that
 * is malformed, or nested too deeply, is refused without change and without a script.
 * updateAppState merges a value into one key and publishes only that key. A restored graph is
 * applied again only when the processor has already been prepared.
 */
#include "ProcessorFixture.h"

#include "plugin/webview/JsCall.h"

#include <gtest/gtest.h>

namespace revura
{
namespace
{
using test::ProcessorHarness;

std::string savedState (IntegrationAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // The comparison is on exact text, so key order and spacing in the saved state matter.
    return block.toString().toStdString();
}

void restore (IntegrationAudioProcessor& processor, const std::string& text)
{
    // The string's own length is passed, so no terminator is included and empty input is a
    // zero-length block.
    processor.setStateInformation (text.data(), static_cast<int> (text.size()));
}

std::string stateUpdateScript (const std::string& json)
{
    // The expected call is built with the same helpers the page call uses, so the comparison
    // checks the whole script and not only its JSON.
    return buildJsCall ("__receiveStateUpdate__", toJsTemplateLiteral (json));
}

TEST (ProcessorState, fresh_processor_saves_null_app_state_and_empty_graph)
{
    ProcessorHarness harness;
    EXPECT_EQ (savedState (*harness.processor), R"({"appState":null,"graphState":""})");
}

struct RestoreCase
{
    std::string restored;
    std::string saved;
    std::string published;
};

class RestoringState : public ::testing::TestWithParam<RestoreCase> {};

TEST_P (RestoringState, sets_both_fields_and_tells_the_page)
{
    ProcessorHarness harness;
    restore (*harness.processor, GetParam().restored);

    EXPECT_EQ (savedState (*harness.processor), GetParam().saved);
    EXPECT_EQ (harness.scriptsCalling ("__receiveStateUpdate__"), (std::vector<std::string> { stateUpdateScript (GetParam().published) }));
}

// The cases are: a full state kept as given; a non-string graphState (5) saved as ""; a missing
// graphState saved as ""; an object without appState taken whole as the app state, with its keys
// then sorted; and a top-level array taken as the app state. The page is sent only the app state
// each time.
INSTANTIATE_TEST_SUITE_P (ProcessorState, RestoringState, ::testing::Values (
    RestoreCase { R"({"appState":{"a":1},"graphState":"[1]"})", R"({"appState":{"a":1},"graphState":"[1]"})", R"({"a":1})" },
    RestoreCase { R"({"graphState":5,"appState":{"a":1}})", R"({"appState":{"a":1},"graphState":""})", R"({"a":1})" },
    RestoreCase { R"({"appState":"text"})", R"({"appState":"text","graphState":""})", R"("text")" },
    RestoreCase { R"({"other":1,"graphState":"g"})", R"({"appState":{"graphState":"g","other":1},"graphState":""})", R"({"graphState":"g","other":1})" },
    RestoreCase { "[1,2]", R"({"appState":[1,2],"graphState":""})", "[1,2]" }));

TEST (ProcessorState, bytes_that_are_not_json_change_nothing_and_send_nothing)
{
    ProcessorHarness harness;
    restore (*harness.processor, R"({"appState":{"kept":true},"graphState":"g"})");
    // The scripts from the good restore are dropped, so only what the bad inputs publish is
    // checked.
    harness.scripts.clear();

    // Plain text, a truncated object, empty input and two raw non-ASCII bytes.
    for (const auto& bad : std::vector<std::string> { "not json", "{\"appState\":", "", std::string ("\xff\xfe", 2) })
        restore (*harness.processor, bad);

    EXPECT_EQ (savedState (*harness.processor), R"({"appState":{"kept":true},"graphState":"g"})");
    EXPECT_TRUE (harness.scripts.empty());
}

std::string nestedArrays (std::size_t depth)
{
    return std::string (depth, '[') + std::string (depth, ']');
}

TEST (ProcessorState, state_nested_too_deeply_is_refused_like_bytes_that_are_not_json)
{
    ProcessorHarness harness;
    restore (*harness.processor, R"({"appState":{"kept":true},"graphState":"g"})");
    harness.scripts.clear();

    // A top-level document of 50000 nested arrays and an appState of 256 nested arrays are both
    // refused, while 255 below is accepted. The limit therefore falls between 255 and 256 arrays
    // inside appState.
    restore (*harness.processor, nestedArrays (50000));
    restore (*harness.processor, R"({"appState":)" + nestedArrays (256) + R"(,"graphState":""})");

    EXPECT_EQ (savedState (*harness.processor), R"({"appState":{"kept":true},"graphState":"g"})");
    EXPECT_TRUE (harness.scripts.empty());

    restore (*harness.processor, R"({"appState":)" + nestedArrays (255) + R"(,"graphState":""})");
    EXPECT_EQ (harness.processor->getAppStateJson(), nestedArrays (255));
}

TEST (ProcessorState, without_persistence_saves_nothing_and_restores_nothing)
{
    // Aggregate order is allowMonoLayout then persistState, so this turns persistence off and
    // leaves the other options at their defaults.
    ProcessorHarness harness ({ false, false });
    juce::MemoryBlock block ("untouched", 9);

    harness.processor->getStateInformation (block);
    restore (*harness.processor, R"({"appState":{"a":1},"graphState":"g"})");

    // With persistence off, the block is not even cleared: it keeps its 9 bytes.
    EXPECT_EQ (block.toString(), "untouched");
    EXPECT_EQ (harness.processor->getAppStateJson(), "null");
    EXPECT_TRUE (harness.scripts.empty());
}

TEST (ProcessorState, update_merges_one_level_and_sends_only_the_value_given)
{
    ProcessorHarness harness;
    restore (*harness.processor, R"({"appState":{"k":{"x":1,"y":1}},"graphState":""})");
    harness.scripts.clear();

    // Only the top level of the value is merged. In the state {"k":{"x":1,"y":1}}, x is replaced
    // by 2 and y is kept, while the page gets just {"k":{"x":2}}.
    harness.processor->updateAppState ("k", R"({"x":2})");

    EXPECT_EQ (harness.processor->getAppStateJson(), R"({"k":{"x":2,"y":1}})");
    EXPECT_EQ (harness.scripts, (std::vector<std::string> { stateUpdateScript (R"({"k":{"x":2}})") }));
}

TEST (ProcessorState, update_of_a_missing_key_creates_it_from_null_state)
{
    ProcessorHarness harness;
    // A null app state is treated as an empty object, so the key is added.
    harness.processor->updateAppState ("settings", R"({"volume":0.5})");
    EXPECT_EQ (harness.processor->getAppStateJson(), R"({"settings":{"volume":0.5}})");
}

TEST (ProcessorState, update_with_a_value_that_is_not_json_changes_nothing)
{
    ProcessorHarness harness;
    harness.processor->updateAppState ("k", "{broken");
    EXPECT_EQ (harness.processor->getAppStateJson(), "null");
    EXPECT_TRUE (harness.scripts.empty());
}

TEST (ProcessorState, update_with_a_value_nested_too_deeply_changes_nothing)
{
    ProcessorHarness harness;
    restore (*harness.processor, R"({"appState":{"k":{"x":1}},"graphState":""})");
    harness.scripts.clear();

    harness.processor->updateAppState ("k", R"({"deep":)" + nestedArrays (50000) + "}");
    harness.processor->updateAppState ("k", R"({"deep":)" + nestedArrays (256) + "}");

    EXPECT_EQ (harness.processor->getAppStateJson(), R"({"k":{"x":1}})");
    EXPECT_TRUE (harness.scripts.empty());
}

TEST (ProcessorState, update_with_shapes_that_do_not_merge_raises_a_type_error)
{
    ProcessorHarness harness;
    // Into a null state, a number value is refused with a type error. After "[1]" is restored, the
    // app state is an array, and an object update into it is refused as well.
    EXPECT_THROW (harness.processor->updateAppState ("k", "5"), nlohmann::json::type_error);

    restore (*harness.processor, "[1]");
    EXPECT_THROW (harness.processor->updateAppState ("k", R"({"x":1})"), nlohmann::json::type_error);
}

// The host saves whatever the state holds, so a rejected update must not leave a trace in it.
TEST (ProcessorState, update_that_raises_a_type_error_leaves_the_saved_state_unchanged)
{
    ProcessorHarness harness;
    const auto before = savedState (*harness.processor);
    // Shown on the fresh state: a failed update neither saves part of the value nor publishes a
    // script.
    EXPECT_THROW (harness.processor->updateAppState ("k", "[1,2]"), nlohmann::json::type_error);
    EXPECT_EQ (savedState (*harness.processor), before);

    restore (*harness.processor, R"({"appState":{"a":null,"b":{"x":1}},"graphState":""})");
    const auto restored = savedState (*harness.processor);
    harness.scripts.clear();
    // The existing key "a" holds null and the missing key "c" has no value. Neither accepts a
    // non-object value, and both calls throw without altering the saved text.
    EXPECT_THROW (harness.processor->updateAppState ("a", "5"), nlohmann::json::type_error);
    EXPECT_THROW (harness.processor->updateAppState ("c", "\"text\""), nlohmann::json::type_error);
    EXPECT_EQ (savedState (*harness.processor), restored);
    EXPECT_TRUE (harness.scripts.empty());
}

TEST (ProcessorState, send_state_to_ui_publishes_the_current_state)
{
    ProcessorHarness harness;
    harness.processor->updateAppState ("k", R"({"x":1})");
    harness.scripts.clear();

    harness.processor->sendStateToUI();

    EXPECT_EQ (harness.scripts, (std::vector<std::string> { stateUpdateScript (R"({"k":{"x":1}})") }));
}

TEST (ProcessorState, saved_graph_is_stored_with_the_host)
{
    ProcessorHarness harness;
    harness.processor->setGraphState (R"([{"op":1}])");
    // The graph is kept as a JSON string, so its quotes are escaped inside the saved state.
    EXPECT_EQ (savedState (*harness.processor), R"({"appState":null,"graphState":"[{\"op\":1}]"})");
}

TEST (ProcessorState, restoring_a_graph_into_a_prepared_processor_reapplies_it)
{
    ProcessorHarness harness;
    harness.processor->prepareToPlay (44100.0, 512);
    // Preparing may itself publish scripts, so they are cleared to count only the ones caused by
    // the restore.
    harness.scripts.clear();

    restore (*harness.processor, R"({"appState":null,"graphState":"[]"})");

    // Re-applying ends by sending the track properties to the page.
    EXPECT_EQ (harness.scriptsCalling ("__receiveTrackProperties__").size(), 1u);
}

TEST (ProcessorState, restoring_into_an_unprepared_processor_does_not_reapply)
{
    ProcessorHarness harness;
    restore (*harness.processor, R"({"appState":null,"graphState":"[]"})");
    // An unprepared processor stores the graph but sends no track properties.
    EXPECT_TRUE (harness.scriptsCalling ("__receiveTrackProperties__").empty());
}
} // namespace
} // namespace revura
