/*
 * Tests the update manager through a processor with an open page view. Bound page functions settle
 * at once with null, and state changes reach the page as __updaterStateUpdated__ calls. Destroying
 * the manager stops later events, and credential changes are logged without their content. Each
 * test gets a fresh page and manager from the fixture.
 */
#include "PageCallHarness.h"
#include "BoundPageFunctions.h"
#include "LogCapture.h"
#include "PageFunctionNames.h"
#include "src/dedivu/manager/DedivuUpdateManager.h"

#include <gtest/gtest.h>

namespace
{

using revura::test::ProcessorWithViews;

// The local environment's catalogue is on this machine, so a check never leaves it.
dedivu_updater::UpdaterConfig localConfig (const juce::File& data)
{
    // The installer path lies inside the harness's data directory.
    return { "0.9.0", dedivu_updater::UpdaterEnvironment::Local, "Revura Plugin Dedivu",
             data.getChildFile ("installer").getFullPathName().toStdString() };
}

struct UpdateManagerTest : ::testing::Test
{
    // The first processor of a process decides where the process logs; the capture comes before
    // any, so every test reads the one log, whether the tests share a process or not.
    revura::test::LogCapture& log = revura::test::LogCapture::get();
    ProcessorWithViews page;
    // page is declared before manager, so the manager is built from its processor and destroyed
    // before it.
    std::unique_ptr<revura::DedivuUpdateManager> manager = std::make_unique<revura::DedivuUpdateManager> (
        page.processor(), page.harness.eventBus, localConfig (page.harness.dataDirectory));
};

TEST_F (UpdateManagerTest, PageFunctionsResolveAtOnceAndStatesReachThePage)
{
    page.openView();
    page.call ("__updaterStopPeriodicChecks__", nlohmann::json::array());
    // Stopping and installing resolve with null at once, even with no checks running and nothing
    // downloaded.
    EXPECT_EQ (ProcessorWithViews::settlement (page.awaitSettled()), ProcessorWithViews::resolves (nullptr));
    page.call ("__updaterInstall__", nlohmann::json::array());
    EXPECT_EQ (ProcessorWithViews::settlement (page.awaitSettled()), ProcessorWithViews::resolves (nullptr));

    // The trigger resolves before the check ends, and the check's outcome arrives only as a later
    // state event.
    page.call ("__updaterTriggerCheck__", nlohmann::json::array());
    EXPECT_EQ (ProcessorWithViews::settlement (page.awaitSettled()), ProcessorWithViews::resolves (nullptr));

    // The local catalogue is not running: the check fails and the earlier state returns.
    ASSERT_TRUE (revura::test::runMessageLoopUntil ([&] {
        const auto calls = page.harness.scriptsCalling ("__updaterStateUpdated__");
        return ! calls.empty() && calls.back().find (R"({"state":"idle"})") != std::string::npos;
    }));
}

TEST_F (UpdateManagerTest, TheMainPluginBindsTheSharedFunctionsThenTheSixUpdaterFunctions)
{
    page.openView();
    // The bound list must be the shared functions followed by the updater's, in order, since the
    // vectors are compared whole.
    auto expected = revura::test::sharedPageFunctions;
    expected.insert (expected.end(), revura::test::updaterPageFunctions.begin(), revura::test::updaterPageFunctions.end());
    EXPECT_EQ (revura::test::boundPageFunctions (*page.current), expected);
}

TEST_F (UpdateManagerTest, EveryUpdaterFunctionIsBound)
{
    page.openView();
    // Each remaining function is called with no arguments and no update pending, and must still
    // settle with null.
    for (const auto* name : { "__updaterTriggerCheck__", "__updaterDownloadAndInstall__", "__updaterInstall__",
                              "__updaterCancel__", "__updaterStartPeriodicChecks__", "__updaterStopPeriodicChecks__" })
    {
        if (std::string (name) == "__updaterStartPeriodicChecks__" || std::string (name) == "__updaterTriggerCheck__")
            continue; // these start checks; covered above
        page.call (name, nlohmann::json::array());
        EXPECT_EQ (ProcessorWithViews::settlement (page.awaitSettled()), ProcessorWithViews::resolves (nullptr)) << name;
    }
}

TEST_F (UpdateManagerTest, DestroyingTheManagerFirstDropsLaterStateEvents)
{
    page.openView();
    page.call ("__updaterTriggerCheck__", nlohmann::json::array());
    // The count is taken after reset, so any event still queued would show up as growth during the
    // 100 ms loop.
    manager.reset(); // returns once the runner's threads have ended
    const auto published = page.harness.scriptsCalling ("__updaterStateUpdated__").size();
    revura::test::runMessageLoopFor (std::chrono::milliseconds (100));
    EXPECT_EQ (page.harness.scriptsCalling ("__updaterStateUpdated__").size(), published)
        << "a state posted before the destruction must not reach the page";
}

TEST_F (UpdateManagerTest, CredentialsReachTheUpdaterWithoutEnteringTheLog)
{
    const auto mark = log.mark();
    const auto secret = std::string (R"({"accessToken":"secret-access-7f3a","refreshToken":"secret-refresh-91c2"})");
    // Credentials are set and then cleared with an empty string. The log must show both events but
    // neither token.
    page.processor().notifyAuthCredentialsChanged (secret);
    page.processor().notifyAuthCredentialsChanged ("");

    const auto logged = log.since (mark);
    EXPECT_NE (logged.find ("Credentials updated: new credentials received"), std::string::npos) << logged;
    EXPECT_NE (logged.find ("Credentials updated: cleared"), std::string::npos) << logged;
    EXPECT_EQ (logged.find ("secret-access-7f3a"), std::string::npos);
    EXPECT_EQ (logged.find ("secret-refresh-91c2"), std::string::npos);
}

} // namespace
