/*
 * Checks the bridge that forwards log records to the core's receivers. It covers the one-time
 * setup, how level texts are parsed, which field of a record is forwarded, and that later setups
 * fail without replacing the first, whether they run one at a time or at once. Every test here
 * shares the setup from loggingSetup, so each one clears the captured lines before it emits and
 * compares them afterwards. The first number of a captured line is the level: 0 for trace up to 4
 * for error.
 */
#include "CapturedLog.h"
#include "LoggingEnvironment.h"

#include "services/PluginServices.h"
#include "services/native/logging/InitLogging.h"
#include "services/native/logging/LogFacade.h"

#include <gtest/gtest.h>

#include <thread>

namespace revura::services
{
namespace
{
using testing::CapturedLine;
using testing::capturedLines;
using testing::clearCapturedLines;

// Runs a setup at the given level. It returns the BridgeError text, or "<installed>" when nothing
// was thrown.
std::string initFailure (const std::string& level)
{
    try
    {
        plugin_services::init_logging (level);
    }
    catch (const BridgeError& error)
    {
        return error.what();
    }
    return "<installed>";
}

TEST (LogForwarding, TheFirstSetupAnnouncesItsLevelThroughTheCoresReceivers)
{
    const auto& setup = testing::loggingSetup();
    EXPECT_EQ (setup.error, "");
    // The announcement comes at info (2) and the test message at debug (1). The trace level of the
    // first setup lets both through.
    EXPECT_EQ (setup.announcement, (std::vector<CapturedLine> {
                                       { 2, "plugin_services: Logging initialized with level: TRACE" },
                                       { 1, "plugin_services: Testing debug message" },
                                   }));
}

TEST (LogForwarding, LevelTextsAreParsedByNameOrNumber)
{
    using logging::Level;
    // Names match in any case. Numbers run from 5 for trace down to 1 for error and may carry a
    // plus sign. 0, 6, a sign alone, a leading space and near names such as "warning" are
    // rejected.
    const std::pair<const char*, std::optional<Level>> cases[] {
        { "trace", Level::Trace }, { "TRACE", Level::Trace }, { "5", Level::Trace }, { "+5", Level::Trace },
        { "Debug", Level::Debug }, { "4", Level::Debug }, { "info", Level::Info }, { "3", Level::Info },
        { "WARN", Level::Warn }, { "2", Level::Warn }, { "error", Level::Error }, { "1", Level::Error },
        { "0", std::nullopt }, { "6", std::nullopt }, { "verbose", std::nullopt }, { "", std::nullopt },
        { "-1", std::nullopt }, { "+", std::nullopt }, { " info", std::nullopt }, { "warning", std::nullopt },
    };
    for (const auto& [text, level] : cases)
        EXPECT_EQ (logging::parseLevel (text), level) << text;
}

TEST (LogForwarding, AnInvalidLevelInstallsNothingAndASecondSetupFails)
{
    for (const char* level : { "0", "6", "verbose", "" })
        EXPECT_EQ (initFailure (level), "Invalid logging level") << level;

    clearCapturedLines();
    // A valid level still fails, because a setup is already in force, and the failed attempt logs
    // nothing.
    EXPECT_EQ (initFailure ("error"), "setting default subscriber failed");
    EXPECT_TRUE (capturedLines().empty());

    // The first setup stays in force: its trace level still lets everything through.
    logging::log (logging::Level::Trace, "revura_core::test", "still traced");
    EXPECT_EQ (capturedLines(), (std::vector<CapturedLine> { { 0, "revura_core::test: still traced" } }));
}

TEST (LogForwarding, EveryLevelReachesItsReceiverWithOnlyTheMessageField)
{
    clearCapturedLines();
    using logging::Field;
    using logging::Level;
    // Only the field named "message" is forwarded, whatever its type: "user" is dropped. A record
    // with no message gives its target followed by an empty text.
    const Field text[] { { "message", std::string_view ("plain text") }, { "user", std::string_view ("dropped") } };
    const Field number[] { { "message", std::int64_t { 42 } } };
    const Field flag[] { { "message", true } };
    const Field unnamed[] { { "detail", std::string_view ("not the message") } };

    logging::emit ({ Level::Trace, "a", text });
    logging::emit ({ Level::Debug, "b", number });
    logging::emit ({ Level::Info, "c", flag });
    logging::emit ({ Level::Warn, "revura_core::sounds::revura_folder", unnamed });
    // log passes its text through as it is, so braces are not read as placeholders.
    logging::log (Level::Error, "e", "formatted {braces} kept");

    EXPECT_EQ (capturedLines(), (std::vector<CapturedLine> {
                                    { 0, "a: plain text" },
                                    { 1, "b: 42" },
                                    { 2, "c: true" },
                                    { 3, "revura_core::sounds::revura_folder: " },
                                    { 4, "e: formatted {braces} kept" },
                                }));
}

TEST (LogForwarding, OfConcurrentSecondSetupsNoneInstalls)
{
    std::vector<std::string> failures (4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < failures.size(); ++i)
        threads.emplace_back ([&, i] { failures[i] = initFailure ("debug"); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& failure : failures)
        EXPECT_EQ (failure, "setting default subscriber failed");
}

} // namespace
} // namespace revura::services
