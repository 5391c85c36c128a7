/*
 * Tests the UpdateRunner, which carries out updater commands away from the calling thread and
 * publishes each state change to an event handler as JSON. ReceivedEvents records those payloads
 * under a mutex and lets a test wait until a given payload is the newest one. Gate is a latch that
 * a scripted task blocks on until the test opens it or the task's stop token fires, so a test can
 * hold a command at a known point. ScriptedTasks routes each runner task to a replaceable
 * function. The tests issue commands, wait on gates and events, and check the states and log lines
 * that follow failure, cancellation and destruction.
 */
#include "CapturedLog.h"
#include "services/bridge/BridgeError.h"
#include "src/dedivu/UpdateRunner.h"
#include "src/dedivu/UpdaterError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

using namespace dedivu_updater;
using namespace std::chrono_literals;
namespace logs = revura::services::testing;

namespace
{

/** What the core would receive: every "StateUpdated" payload, in order. */
class ReceivedEvents
{
public:
    // The handler captures this, so the ReceivedEvents must outlive every runner given the
    // handler; each test declares events before the runner, so the runner is destroyed first.
    std::shared_ptr<const EventHandler> handler()
    {
        return std::make_shared<EventHandler> ([this] (std::string name, std::string payload)
        {
            std::lock_guard guard (lock);
            // A different event name fails the test, but its payload is still recorded.
            EXPECT_EQ (name, "StateUpdated");
            payloads.push_back (std::move (payload));
            // Wakes waitForLatest so it can re-check the newest payload.
            changed.notify_all();
        });
    }

    /** Waits until payload is the newest event; false after a generous time-out. */
    bool waitForLatest (const std::string& payload)
    {
        std::unique_lock guard (lock);
        // Only the newest payload is compared, so a state that is passed over before the waiter
        // wakes is missed. Waiting for such a state times out after 10 seconds and returns false.
        return changed.wait_for (guard, 10s, [&] { return ! payloads.empty() && payloads.back() == payload; });
    }

    std::vector<std::string> all()
    {
        std::lock_guard guard (lock);
        // Returns a copy, so the caller can inspect it without holding the lock while the runner
        // keeps publishing.
        return payloads;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> payloads;
};

/** A one-shot latch the tests open from outside a task. */
class Gate
{
public:
    void open()
    {
        std::lock_guard guard (lock);
        isOpen = true;
        changed.notify_all();
    }

    /** Waits until opened; throws TaskCancelled when cancel is requested first. */
    void waitOrCancel (std::stop_token cancel)
    {
        std::unique_lock guard (lock);
        // A stop request does not notify the condition variable by itself; this callback wakes the
        // wait so the predicate sees stop_requested. If stop was already requested, the callback
        // runs at once.
        std::stop_callback onStop (cancel, [this] { changed.notify_all(); });
        changed.wait (guard, [&] { return isOpen || cancel.stop_requested(); });
        // When the gate is open and a stop is also requested, open wins and no TaskCancelled is
        // thrown.
        if (! isOpen)
            throw TaskCancelled {};
    }

    bool waitOpened()
    {
        std::unique_lock guard (lock);
        return changed.wait_for (guard, 10s, [&] { return isOpen; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool isOpen = false;
};

/** Scripted work behind the commands; each step is replaceable per test. */
struct ScriptedTasks final : UpdateTasks
{
    // By default a check publishes Checking and then UpToDate, so a plain check() ends at
    // up_to_date.
    std::function<void (Updater&, bool, std::stop_token)> check = [] (Updater& u, bool manual, std::stop_token)
    {
        u.set_state (states::Checking { manual });
        u.set_state (states::UpToDate {});
    };
    // Left empty by default; any test that lets the runner reach download or install must set
    // this, or calling it throws std::bad_function_call.
    std::function<void (Updater&, const std::string&, const std::string&, std::stop_token)> download;
    std::function<void (Updater&, const std::filesystem::path&, const std::string&, std::stop_token)> installer;
    // Points at a test-owned vector when set; while null, credential updates are ignored.
    std::vector<std::optional<TokenAuth>>* credentialsSeen = nullptr;

    void updateCredentials (Updater&, std::optional<TokenAuth> credentials) override
    {
        if (credentialsSeen != nullptr)
            credentialsSeen->push_back (std::move (credentials));
    }
    void checkForUpdates (Updater& u, bool manual, std::stop_token cancel) override { check (u, manual, cancel); }
    void downloadAndInstall (Updater& u, const std::string& v, const std::string& url, std::stop_token cancel) override
    {
        download (u, v, url, cancel);
    }
    void installAtPath (Updater& u, const std::filesystem::path& p, const std::string& v, std::stop_token cancel) override
    {
        installer (u, p, v, cancel);
    }
};

const UpdaterConfig config { "0.9.0", UpdaterEnvironment::Production, "Revura Plugin Dedivu", "/tmp/revura-updater-tests" };

bool logged (const std::string& text)
{
    for (const auto& line : logs::capturedLines())
        if (line.text == text)
            return true;
    return false;
}

/** Waits until text was logged; a tick due together with a command may be taken after it. */
bool eventuallyLogged (const std::string& text)
{
    // Polls up to 1000 times 10 ms, about 10 seconds, matching the time-outs of the event and gate
    // waits.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        if (logged (text))
            return true;
        std::this_thread::sleep_for (10ms);
    }
    return false;
}

/** A check that offers version 2.0.0, so that download-and-install is accepted afterwards. */
void offerVersion (Updater& u, bool manual, std::stop_token)
{
    u.set_state (states::Checking { manual });
    // The version and URL published here are the ones the download scripts later expect as
    // arguments.
    u.set_state (states::ReadyToDownload { "2.0.0", "https://example.test/i.exe" });
}

// The payload the runner publishes for the offer above, with "state" first and the fields in
// declaration order.
const std::string readyToDownloadJson = R"({"state":"ready_to_download","version":"2.0.0","url":"https://example.test/i.exe"})";

// A runner that is given no command must publish nothing, and its destructor must return.
TEST (UpdateRunner, NewRunnerPublishesNothingAndReleasesPromptly)
{
    ReceivedEvents events;
    {
        UpdateRunner runner (config, events.handler(), std::make_unique<ScriptedTasks>());
    }
    EXPECT_TRUE (events.all().empty());
}

TEST (UpdateRunner, CheckPublishesCheckingThenResult)
{
    ReceivedEvents events;
    UpdateRunner runner (config, events.handler(), std::make_unique<ScriptedTasks>());
    runner.check();
    // Only the final state is awaited, because the earlier Checking payload may already be
    // replaced when the wait begins.
    ASSERT_TRUE (events.waitForLatest (R"({"state":"up_to_date"})"));
}

// In Idle, download_and_install and install are rejected with a log line and no event.
// update_auth("x") returns false because the text does not parse as credentials. The stop message
// is polled because the command may be handled later than the call.
TEST (UpdateRunner, CommandsInWrongStateLogAndChangeNothing)
{
    logs::clearCapturedLines();
    ReceivedEvents events;
    {
        UpdateRunner runner (config, events.handler(), std::make_unique<ScriptedTasks>());
        runner.download_and_install();
        runner.install();
        runner.stop_periodic_update_checks();
        ASSERT_FALSE (runner.update_auth ("x"));
        EXPECT_TRUE (eventuallyLogged ("plugin_services::sounds::update_runner: Stopping periodic update checks"));
    }
    EXPECT_TRUE (logged ("plugin_services::sounds::update_runner: Download and Install send in an invalid state: Idle"));
    EXPECT_TRUE (logged ("plugin_services::sounds::update_runner: Install send in an invalid state: Idle"));
    EXPECT_TRUE (events.all().empty());
}

// name labels failures, beforeFailing moves the state before the download throws, and expected is
// the fallback payload.
struct FallbackCase
{
    const char* name;
    std::function<void (Updater&)> beforeFailing;
    std::string expected;
};

TEST (UpdateRunner, FailedDownloadAndInstallFallsBackByTheStateItReached)
{
    // The fallback depends on the last state the download reached. Without any change it is idle,
    // from Downloading it is ready_to_download, and from Installing it is ready_to_install with
    // the same version and path.
    const std::vector<FallbackCase> cases {
        { "before first chunk", [] (Updater&) {}, R"({"state":"idle"})" },
        { "while downloading", [] (Updater& u) { u.set_state (states::Downloading { "2.0.0", "https://example.test/i.exe", 1, 9, "/tmp/d/i.exe" }); },
          readyToDownloadJson },
        { "while installing", [] (Updater& u) { u.set_state (states::Installing { "2.0.0", "/tmp/d/i.exe" }); },
          R"({"state":"ready_to_install","version":"2.0.0","path":"/tmp/d/i.exe"})" },
    };
    for (const auto& c : cases)
    {
        ReceivedEvents events;
        auto tasks = std::make_unique<ScriptedTasks>();
        tasks->check = offerVersion;
        // Captures c by reference; c outlives the runner, which is destroyed at the end of each
        // iteration.
        tasks->download = [&] (Updater& u, const std::string& version, const std::string& url, std::stop_token)
        {
            EXPECT_EQ (version, "2.0.0");
            EXPECT_EQ (url, "https://example.test/i.exe");
            c.beforeFailing (u);
            throw UpdaterError ("download failed");
        };
        UpdateRunner runner (config, events.handler(), std::move (tasks));
        runner.check();
        // The offer must be published first, because download_and_install is accepted only once a
        // version is ready to download.
        ASSERT_TRUE (events.waitForLatest (readyToDownloadJson)) << c.name;
        runner.download_and_install();
        EXPECT_TRUE (events.waitForLatest (c.expected)) << c.name;
    }
}

TEST (UpdateRunner, FailedCheckRestoresTheStateBeforeIt)
{
    ReceivedEvents events;
    Gate failNow;
    auto tasks = std::make_unique<ScriptedTasks>();
    int checks = 0;
    tasks->check = [&] (Updater& u, bool manual, std::stop_token cancel)
    {
        // The first call makes the offer. The second publishes Checking and blocks on the gate, so
        // the test sees checking with manual true, since check() is a manual command, before the
        // task fails.
        if (++checks == 1)
            return offerVersion (u, manual, cancel);
        u.set_state (states::Checking { manual });
        failNow.waitOrCancel (cancel);
        throw UpdaterError ("catalogue unreachable");
    };
    UpdateRunner runner (config, events.handler(), std::move (tasks));
    runner.check();
    ASSERT_TRUE (events.waitForLatest (readyToDownloadJson));
    runner.check();
    ASSERT_TRUE (events.waitForLatest (R"({"state":"checking","manual":true})"));
    failNow.open();
    // The failed check restores ReadyToDownload, the state before it, not Idle.
    EXPECT_TRUE (events.waitForLatest (readyToDownloadJson));
}

TEST (UpdateRunner, CancelWhileIdleEndsTheNextCheckOnlyThenChecksRunAgain)
{
    ReceivedEvents events;
    auto tasks = std::make_unique<ScriptedTasks>();
    int checks = 0;
    tasks->check = [&] (Updater& u, bool manual, std::stop_token)
    {
        ++checks;
        u.set_state (states::Checking { manual });
        u.set_state (states::UpToDate {});
    };
    UpdateRunner runner (config, events.handler(), std::move (tasks));
    runner.cancel();
    runner.check();
    // A cancel given while idle applies to the next command. That check falls back to idle without
    // running its task, which checks == 0 confirms, and the following check runs normally.
    ASSERT_TRUE (events.waitForLatest (R"({"state":"idle"})")); // the cancelled check's fallback
    EXPECT_EQ (checks, 0);
    runner.check();
    ASSERT_TRUE (events.waitForLatest (R"({"state":"up_to_date"})"));
    EXPECT_EQ (checks, 1);
}

TEST (UpdateRunner, CancelDuringDownloadReturnsToReadyToDownload)
{
    ReceivedEvents events;
    Gate neverOpened, started;
    auto tasks = std::make_unique<ScriptedTasks>();
    tasks->check = offerVersion;
    tasks->download = [&] (Updater& u, const std::string& version, const std::string& url, std::stop_token cancel)
    {
        u.set_state (states::Downloading { version, url, 4, 8, "/tmp/d/i.exe" });
        started.open();
        // The started gate makes sure cancel arrives while the task waits here rather than before
        // it began; the cancelled Downloading falls back to ReadyToDownload.
        neverOpened.waitOrCancel (cancel);
    };
    UpdateRunner runner (config, events.handler(), std::move (tasks));
    runner.check();
    runner.download_and_install();
    ASSERT_TRUE (started.waitOpened());
    runner.cancel();
    EXPECT_TRUE (events.waitForLatest (readyToDownloadJson));
}

TEST (UpdateRunner, FailedInstallReturnsToReadyToInstall)
{
    ReceivedEvents events;
    auto tasks = std::make_unique<ScriptedTasks>();
    tasks->check = offerVersion;
    tasks->download = [] (Updater& u, const std::string& version, const std::string&, std::stop_token)
    {
        // Goes straight to ReadyToInstall without a Downloading state, so install() becomes
        // acceptable.
        u.set_state (states::ReadyToInstall { version, "/tmp/d/i.exe" });
    };
    int installs = 0;
    Gate failNow;
    tasks->installer = [&] (Updater& u, const std::filesystem::path& path, const std::string& version, std::stop_token cancel)
    {
        ++installs;
        EXPECT_EQ (path, "/tmp/d/i.exe");
        u.set_state (states::Installing { version, path });
        failNow.waitOrCancel (cancel);
        throw UpdaterError ("only .exe, .msi files are supported");
    };
    UpdateRunner runner (config, events.handler(), std::move (tasks));
    runner.check();
    runner.download_and_install();
    const std::string readyToInstall = R"({"state":"ready_to_install","version":"2.0.0","path":"/tmp/d/i.exe"})";
    ASSERT_TRUE (events.waitForLatest (readyToInstall));
    runner.install();
    ASSERT_TRUE (events.waitForLatest (R"({"state":"installing","version":"2.0.0","path":"/tmp/d/i.exe"})"));
    failNow.open();
    EXPECT_TRUE (events.waitForLatest (readyToInstall));
    // installs == 1 shows that the failed install is not retried.
    EXPECT_EQ (installs, 1);
}

TEST (UpdateRunner, UpdateAuthReturnsAtOnceAndTakesEffectBeforeTheNextCommand)
{
    ReceivedEvents events;
    Gate release, started, secondCheckDone;
    std::vector<std::optional<TokenAuth>> credentials;
    std::vector<std::size_t> credentialsAtCheck;
    auto tasks = std::make_unique<ScriptedTasks>();
    tasks->credentialsSeen = &credentials;
    tasks->check = [&] (Updater& u, bool manual, std::stop_token cancel)
    {
        // Records how many credential updates had been applied when each check started; the test
        // expects 0 for the first check and 1 for the second.
        credentialsAtCheck.push_back (credentials.size());
        u.set_state (states::Checking { manual });
        started.open();
        // Only the first check blocks, holding the runner while update_auth is called.
        if (credentialsAtCheck.size() == 1)
            release.waitOrCancel (cancel);
        u.set_state (states::UpToDate {});
        if (credentialsAtCheck.size() == 2)
            secondCheckDone.open();
    };
    UpdateRunner runner (config, events.handler(), std::move (tasks));
    runner.check();
    ASSERT_TRUE (started.waitOpened());

    // The check holds the loop until the gate opens: the credentials must not wait for it.
    EXPECT_FALSE (runner.update_auth ("not json"));
    // The rejected text is never delivered, and this one replaces nothing pending.
    // credentials.size() == 1 then shows exactly one update, applied before the second check.
    EXPECT_TRUE (runner.update_auth (R"({"access_token":"a"})")); // replaces the text not yet taken
    runner.check();
    release.open();
    ASSERT_TRUE (secondCheckDone.waitOpened());

    ASSERT_EQ (credentials.size(), 1u);
    // A missing refresh_token becomes nullopt.
    EXPECT_EQ (credentials[0], (TokenAuth { "a", std::nullopt }));
    EXPECT_EQ (credentialsAtCheck, (std::vector<std::size_t> { 0, 1 })); // the second check ran with them
}

TEST (UpdateRunner, StartTimerChecksAtOnceAsPeriodicAndLogsThePeriod)
{
    logs::clearCapturedLines();
    ReceivedEvents events;
    auto tasks = std::make_unique<ScriptedTasks>();
    std::vector<bool> manualFlags;
    Gate secondCheck;
    tasks->check = [&] (Updater& u, bool manual, std::stop_token)
    {
        manualFlags.push_back (manual);
        u.set_state (states::UpToDate {});
        if (manualFlags.size() == 2)
            secondCheck.open();
    };
    UpdateRunner runner (config, events.handler(), std::move (tasks));
    runner.start_periodic_update_checks (3600);
    ASSERT_TRUE (events.waitForLatest (R"({"state":"up_to_date"})"));
    // A second start restarts the timer, which is due at once, so two checks run and both carry
    // manual == false.
    runner.start_periodic_update_checks (3600); // restarts the timer: due again at once
    ASSERT_TRUE (secondCheck.waitOpened());
    EXPECT_EQ (manualFlags, (std::vector<bool> { false, false }));
    EXPECT_TRUE (logged ("plugin_services::sounds::update_runner: Starting periodic update checks every 3600s"));
    EXPECT_TRUE (logged ("plugin_services::sounds::update_runner: Periodic timer tick, dispatching Check"));
}

TEST (UpdateRunner, PeriodicTickIsSkippedOutsideIdleAndUpToDate)
{
    logs::clearCapturedLines();
    ReceivedEvents events;
    auto tasks = std::make_unique<ScriptedTasks>();
    tasks->check = offerVersion;
    UpdateRunner runner (config, events.handler(), std::move (tasks));
    runner.check();
    ASSERT_TRUE (events.waitForLatest (readyToDownloadJson));
    runner.start_periodic_update_checks (3600);
    // A tick in ReadyToDownload does not check; it logs the state in its debugText form.
    EXPECT_TRUE (eventuallyLogged ("plugin_services::sounds::update_runner: Skipping periodic check because state is not Idle or UpToDate: "
                         "ReadyToDownload { version: \"2.0.0\", url: \"https://example.test/i.exe\" }"));
}

TEST (UpdateRunner, ReleaseAbandonsARunningCommandWithoutFallback)
{
    ReceivedEvents events;
    Gate neverOpened, started;
    auto tasks = std::make_unique<ScriptedTasks>();
    tasks->check = [&] (Updater& u, bool manual, std::stop_token cancel)
    {
        u.set_state (states::Checking { manual });
        started.open();
        neverOpened.waitOrCancel (cancel);
    };
    {
        UpdateRunner runner (config, events.handler(), std::move (tasks));
        runner.check();
        ASSERT_TRUE (started.waitOpened());
        ASSERT_TRUE (events.waitForLatest (R"({"state":"checking","manual":true})"));
    }
    // Destroying the runner while a check is blocked publishes no fallback, so the last payload is
    // still Checking.
    EXPECT_EQ (events.all().back(), R"({"state":"checking","manual":true})");
}

} // namespace

namespace
{

// Over 5000 rounds, each runner is destroyed right after check(). A task that gets to run waits up
// to 5 s unless its stop token fires.
TEST (UpdateRunner, DestructionWithACommandJustTakenNeverWaitsForTheTask)
{
    std::atomic<int> tasksThatWaitedOut = 0;
    for (int round = 0; round < 5000; ++round)
    {
        auto tasks = std::make_unique<ScriptedTasks>();
        tasks->check = [&] (Updater&, bool, std::stop_token cancel)
        {
            std::mutex m;
            std::condition_variable_any never;
            std::unique_lock guard (m);
            // wait_for with a stop token returns the predicate's false both on time-out and on
            // stop; stop_requested tells them apart, so only real time-outs are counted.
            if (! never.wait_for (guard, cancel, 5s, [] { return false; }) && ! cancel.stop_requested())
                ++tasksThatWaitedOut;
        };
        ReceivedEvents events;
        UpdateRunner runner (config, events.handler(), std::move (tasks));
        runner.check();
    }
    EXPECT_EQ (tasksThatWaitedOut.load(), 0) << "a destroyed runner let its task run to its end";
}

TEST (UpdateRunner, CancelAfterTheTasksLastWaitKeepsItsResult)
{
    ReceivedEvents events;
    Gate offered, finish, downloadStarted;
    auto tasks = std::make_unique<ScriptedTasks>();
    tasks->check = [&] (Updater& u, bool manual, std::stop_token cancel)
    {
        offerVersion (u, manual, cancel);
        offered.open();
        // A default-constructed stop_token has no stop state, so only finish.open() ends this wait
        // and the cancel below cannot reach the task.
        finish.waitOrCancel ({}); // past its last wait point: nothing can stop it any more
    };
    tasks->download = [&] (Updater&, const std::string&, const std::string&, std::stop_token) { downloadStarted.open(); };
    UpdateRunner runner (config, events.handler(), std::move (tasks));
    runner.check();
    ASSERT_TRUE (offered.waitOpened());
    runner.cancel();
    finish.open();
    // The cancel came after the task's last wait, so the offer it published still stands and the
    // download is accepted.
    runner.download_and_install(); // accepted only if the offer still stands
    EXPECT_TRUE (downloadStarted.waitOpened());
    EXPECT_TRUE (events.waitForLatest (readyToDownloadJson));
}

TEST (UpdateRunner, ASecondThreadThatCannotStartEndsTheFirstAndReportsTheRuntime)
{
    int started = 0;
    const ThreadStarter failSecond = [&] (std::function<void()> body)
    {
        // The first start succeeds and the second throws, as a thread start fails when resources
        // run out.
        if (++started == 2)
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
        return std::thread (std::move (body));
    };
    ReceivedEvents events;
    try
    {
        UpdateRunner runner (config, events.handler(), std::make_unique<ScriptedTasks>(),
                             revura::client::CatalogueEndpoints::defaults(), failSecond);
        FAIL() << "the runner was built without its forwarding thread";
    }
    catch (const revura::services::BridgeError& error)
    {
        // The constructor converts the failure into a BridgeError with this message, and started
        // == 2 shows it had attempted both starts.
        EXPECT_STREQ (error.what(), "Unable to build updater runtime");
    }
    EXPECT_EQ (started, 2);
}

} // namespace
