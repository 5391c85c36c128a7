/*
 * Runs the whole update path on a simulated Linux machine. A temporary root stands in for HOME,
 * and the UpdateRunner talks HTTPS to a local CatalogueServer trusted through a certificate the
 * test made. offer sets the catalogue's version and installer replies and serves the installer
 * file. startRunner builds the runner with that catalogue, a plug-in finder with no search paths
 * and an elevation step that records requests and refuses them. Each published state is appended
 * under the mutex and signalled, and the wait helpers block on that list for up to 20 seconds.
 */
#include "CapturedLog.h"
#include "CatalogueServer.h"
#include "InstallerFixtures.h"
#include "TemporaryRoot.h"
#include "gear/PluginFinderLinux.h"
#include "src/dedivu/BundleArchive.h"
#include "src/dedivu/CatalogueUpdateTasks.h"
#include "src/dedivu/UpdateRunner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace dedivu_updater;
using namespace updater_testing;
namespace fs = std::filesystem;
namespace logs = revura::services::testing;
using namespace std::chrono_literals;

namespace
{

/** A user's machine (HOME in a temporary root) whose updater talks to a local HTTPS catalogue
    trusted through a certificate the test made. */
struct EndToEnd : ::testing::Test
{
    revura::services::testing::TemporaryRoot machine;
    // Lives under the temporary root; the catalogue serves with it and startRunner trusts it, so
    // the runner's requests go through real TLS checks.
    TestCertificate certificate { machine.root() / "tls" };
    CatalogueServer catalogue { certificate };
    // The installed bundle whose module info tells which version is in place.
    fs::path bundle = machine.home() / ".vst3" / "Revura Dedivu.vst3";
    // Filled by the default elevation step with each command line it was asked to elevate.
    std::vector<std::vector<std::string>> elevationRequests;

    // lock guards states, which the runner's event handler writes and the waits read; changed is
    // signalled after each append.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> states;

    std::unique_ptr<UpdateRunner> runner;

    void offer (const std::string& version, const std::string& installerName, std::string installer)
    {
        catalogue.setReply ("GearPlugins", { 200, gearPluginsBody (R"({"linux":")" + version + R"(","windows":"9.0.0"})",
                                                                   R"({"linux":[{"filename":"Revura Dedivu.vst3","min_version":"0.1.0"}]})") });
        // The installer reply points at /files/installerName, which setFile then serves with the
        // given bytes.
        catalogue.setReply ("GearPluginInstaller", { 200, installerBody (catalogue.baseUrl() + "/files/" + installerName) });
        catalogue.setFile (installerName, std::move (installer));
    }

    /** Starts the runner; without an elevation given, one that records what it is asked and finds
        no way to elevate. */
    void startRunner (std::optional<revura::process::ElevationStep> elevation = std::nullopt)
    {
        // All three endpoints point at the local catalogue, and the test certificate is given as
        // the certificate authority.
        revura::client::CatalogueEndpoints endpoints { { catalogue.baseUrl(), catalogue.baseUrl(), catalogue.baseUrl() } };
        endpoints.transport.certificateAuthorities = certificate.certificate.string();
        // Returning nullopt refuses elevation, so an installer that needs it fails before anything
        // runs.
        InstallerEnvironment environment {
            elevation.value_or (revura::process::ElevationStep {
                [this] (const std::vector<std::string>& commandLine) -> std::optional<std::vector<std::string>>
                {
                    elevationRequests.push_back (commandLine);
                    return std::nullopt;
                },
                {} }),
            [] { return std::make_shared<revura::gear::PluginFinderLinux> (std::vector<fs::path> {}); }
        };
        // The event name is ignored; only the JSON payload is kept, in arrival order.
        auto handler = std::make_shared<EventHandler> ([this] (std::string, std::string payload)
        {
            std::lock_guard guard (lock);
            states.push_back (std::move (payload));
            changed.notify_all();
        });
        // Downloads land in data/installer under the root, which installerPath mirrors.
        runner = std::make_unique<UpdateRunner> (UpdaterConfig { "0.9.0", UpdaterEnvironment::Production, "Revura Plugin Dedivu",
                                                                 (machine.root() / "data" / "installer").string() },
                                                 handler, std::make_unique<CatalogueUpdateTasks> (std::move (environment)), endpoints);
    }

    // Only the newest state is compared, so a state replaced before the waiter wakes is not seen;
    // false means 20 seconds passed.
    bool waitFor (const std::string& json)
    {
        std::unique_lock guard (lock);
        return changed.wait_for (guard, 20s, [&] { return ! states.empty() && states.back() == json; });
    }

    bool waitForStateStartingWith (const std::string& jsonStart)
    {
        std::unique_lock guard (lock);
        return changed.wait_for (guard, 20s, [&] { return ! states.empty() && states.back().starts_with (jsonStart); });
    }

    /** Checks, then downloads and installs; gives the state the install ended in. */
    std::string checkAndInstall (const std::string& version, const std::string& installerName)
    {
        runner->check();
        const auto url = catalogue.baseUrl() + "/files/" + installerName;
        // Gives "no offer" when the check does not reach the expected ready_to_download within the
        // wait.
        if (! waitFor (R"({"state":"ready_to_download","version":")" + version + R"(","url":")" + url + R"("})"))
            return "no offer";
        runner->download_and_install();
        std::unique_lock guard (lock);
        // Waits for either end of an install; on timeout, whatever the newest state is gets
        // returned.
        changed.wait_for (guard, 20s, [&] {
            return ! states.empty() && (states.back().starts_with (R"({"state":"ready_to_relaunch")") || states.back().starts_with (R"({"state":"ready_to_install")"));
        });
        return states.empty() ? "" : states.back();
    }

    std::string installerPath (const std::string& name) const { return (machine.root() / "data" / "installer" / name).string(); }

    /** Offers an installer that runs until the test lets it end, then checks, downloads and starts
        it; gives the installer's /proc folder once it runs, or nothing when it never started. */
    fs::path startWaitingInstaller()
    {
        const auto started = machine.root() / "started";
        // The script writes its pid to a .tmp file and renames it, so the test never reads a
        // half-written pid, then loops until the go file exists.
        offer ("1.0.0", "setup.sh", "#!/bin/sh\necho $$ > '" + started.string() + ".tmp'\nmv '" + started.string() + ".tmp' '" + started.string() + "'\n"
                                    "while [ ! -e '" + installerGo().string() + "' ]; do sleep 0.05; done\n");
        startRunner();
        runner->check();
        if (! waitFor (R"({"state":"ready_to_download","version":"1.0.0","url":")" + catalogue.baseUrl() + R"(/files/setup.sh"})"))
            return {};
        runner->download_and_install();
        // Polls up to 2000 times at 10 ms, about 20 seconds, for the installer to report its pid.
        for (int attempt = 0; attempt < 2000 && ! fs::exists (started); ++attempt)
            std::this_thread::sleep_for (10ms);
        if (! fs::exists (started))
            return {};
        // The file's first line is the pid, so this names /proc/<pid>.
        return fs::path ("/proc") / contentOf (started).substr (0, contentOf (started).find ('\n'));
    }

    /** Lets the waiting installer end; whether its process is then gone, that is reaped. */
    bool installerEndsAndIsReaped (const fs::path& proc)
    {
        // Creating the go file ends the script's wait loop.
        std::ofstream (installerGo()) << "";
        // A finished but unreaped child keeps its /proc entry, so the entry disappearing shows the
        // process was reaped.
        for (int attempt = 0; attempt < 2000 && fs::exists (proc); ++attempt)
            std::this_thread::sleep_for (10ms);
        return ! fs::exists (proc);
    }

    fs::path installerGo() const { return machine.root() / "go"; }

    static std::string archiveBytes (const fs::path& folder, const std::string& version)
    {
        const auto file = folder / ("archive-" + version + ".tar.gz");
        writeArchive (file, bundleEntries ("Revura Dedivu", version));
        return contentOf (file);
    }
};

TEST_F (EndToEnd, ANewerVersionIsDownloadedInstalledAndVerifiedOverHttps)
{
    offer ("1.0.0", "RevuraDedivu-1.0.0.tar.gz", archiveBytes (machine.root(), "1.0.0"));
    startRunner();
    ::testing::internal::CaptureStdout();
    // An archive that installs the offered version ends in ready_to_relaunch.
    EXPECT_EQ (checkAndInstall ("1.0.0", "RevuraDedivu-1.0.0.tar.gz"), R"({"state":"ready_to_relaunch","version":"1.0.0"})");
    EXPECT_EQ (::testing::internal::GetCapturedStdout(), "Installing...\n");
    EXPECT_EQ (revura::gear::read_module_info (bundle).version, "1.0.0");
    // A bundle in the user's home needed no elevation.
    EXPECT_TRUE (elevationRequests.empty());

    const auto requests = catalogue.requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].userAgent, "Revura Plugin Dedivu/0.2.0 (linux; x86_64)");
    EXPECT_EQ (requests[1].platform, "linux");
}

// The updater starts with the plug-in: an install killed part-way before is undone first.
TEST_F (EndToEnd, AnInstallKilledPartWayIsUndoneWhenTheUpdaterStarts)
{
    // A 0.9.0 bundle is installed cleanly first, so the killed install has an earlier version to
    // return to.
    const auto folder = machine.home() / ".vst3";
    writeArchive (machine.root() / "old.tar.gz", bundleEntries ("Revura Dedivu", "0.9.0"));
    install_bundle_archive (machine.root() / "old.tar.gz", folder, {});
    writeArchive (machine.root() / "new.tar.gz", bundleEntries ("Revura Dedivu", "1.0.0"));
    // Steps: staging made, unpacked, exchanges planned, the first exchanged.
    ASSERT_EQ (installKilledAtStep (machine.root() / "new.tar.gz", folder, 4), KilledInstall::killed);
    // The killed install left 1.0.0 in place after its first exchange, so a later 0.9.0 can only
    // come from the undo.
    ASSERT_EQ (revura::gear::read_module_info (bundle).version, "1.0.0") << "killed after its exchange";

    offer ("2.0.0", "RevuraDedivu-2.0.0.tar.gz", archiveBytes (machine.root(), "2.0.0"));
    startRunner();
    runner->check(); // answered only after what the runner does first
    ASSERT_TRUE (waitForStateStartingWith (R"({"state":"ready_to_download")"));
    // The undo put the earlier version back before the check was answered.
    EXPECT_EQ (revura::gear::read_module_info (bundle).version, "0.9.0");
    // No .revura-install- staging folder is left in the home folder.
    for (const auto& entry : fs::directory_iterator (machine.home()))
        EXPECT_FALSE (entry.path().filename().string().starts_with (".revura-install-")) << entry.path();
}

TEST_F (EndToEnd, AnInstallerThatKeepsTheOldVersionLeavesItReadyToInstall)
{
    // The archive holds 0.9.0 while 1.0.0 is offered. The version read back after installing does
    // not match, so the runner offers the downloaded installer again.
    offer ("1.0.0", "RevuraDedivu-1.0.0.tgz", archiveBytes (machine.root(), "0.9.0"));
    startRunner();
    EXPECT_EQ (checkAndInstall ("1.0.0", "RevuraDedivu-1.0.0.tgz"),
               R"({"state":"ready_to_install","version":"1.0.0","path":")" + installerPath ("RevuraDedivu-1.0.0.tgz") + R"("})");
}

TEST_F (EndToEnd, ADeclinedElevationFailsTheInstallAndOffersItAgain)
{
    // The marker line makes the installer need elevation, which the default step refuses.
    offer ("1.0.0", "setup.run", "#!/bin/sh\n# " + std::string (elevationMarker) + "\nexit 0\n");
    startRunner();
    logs::clearCapturedLines();
    EXPECT_EQ (checkAndInstall ("1.0.0", "setup.run"),
               R"({"state":"ready_to_install","version":"1.0.0","path":")" + installerPath ("setup.run") + R"("})");
    // Elevation was asked for once and not retried.
    EXPECT_EQ (elevationRequests.size(), 1u);
    bool logged = false;
    for (const auto& line : logs::capturedLines())
        logged = logged || line.text == "plugin_services::sounds::update_runner: Error checking for updates: Failed to execute installer command";
    EXPECT_TRUE (logged);
}

TEST_F (EndToEnd, ADismissedOrRefusedPasswordPromptFailsTheInstallAndOffersItAgain)
{
    const auto ran = machine.root() / "ran";
    offer ("1.0.0", "setup.run", "#!/bin/sh\n# " + std::string (elevationMarker) + "\ntouch '" + ran.string() + "'\n");
    for (const int pkexecExitStatus : { 126, 127 })
    {
        SCOPED_TRACE (pkexecExitStatus);
        const StandInPkexec pkexec (machine.root() / "bin", pkexecExitStatus);
        startRunner (pkexec.elevation());
        logs::clearCapturedLines();
        EXPECT_EQ (checkAndInstall ("1.0.0", "setup.run"),
                   R"({"state":"ready_to_install","version":"1.0.0","path":")" + installerPath ("setup.run") + R"("})");
        EXPECT_EQ (pkexec.arguments(), installerPath ("setup.run") + "\n");
        // The marker file is absent, so the installer script never ran.
        EXPECT_FALSE (fs::exists (ran));
        bool logged = false;
        for (const auto& line : logs::capturedLines())
            logged = logged || line.text == "plugin_services::sounds::update_runner: Error checking for updates: Failed to execute installer command";
        EXPECT_TRUE (logged);

        runner.reset(); // before the stand-in goes
        std::lock_guard guard (lock);
        // Cleared so the next round's waits do not match this round's final state.
        states.clear();
    }
}

TEST_F (EndToEnd, CancelWhileTheInstallerRunsOffersTheInstallAgainAtOnce)
{
    const auto proc = startWaitingInstaller();
    ASSERT_FALSE (proc.empty());
    // Cancelling must not wait for the running installer; the offer comes back while it still
    // runs.
    runner->cancel();
    EXPECT_TRUE (waitFor (R"({"state":"ready_to_install","version":"1.0.0","path":")" + installerPath ("setup.sh") + R"("})"));

    // The installer ran on; once it ends it is reaped.
    EXPECT_TRUE (fs::exists (proc));
    EXPECT_TRUE (installerEndsAndIsReaped (proc));
}

TEST_F (EndToEnd, AHostThatQuitsDuringTheInstallIsNotHeldByTheInstaller)
{
    const auto proc = startWaitingInstaller();
    ASSERT_FALSE (proc.empty());

    runner.reset(); // returns while the installer still runs
    EXPECT_TRUE (fs::exists (proc));
    EXPECT_TRUE (installerEndsAndIsReaped (proc)) << "the installer was left unreaped";
}

TEST_F (EndToEnd, CredentialsAreHandedOverAtOnceWhileADownloadStalls)
{
    // The catalogue sends the first bytes of setup.run and then holds the rest back.
    catalogue.setStalledFile ("setup.run", "#!", 100);
    catalogue.setReply ("GearPlugins", { 200, gearPluginsBody (R"({"linux":"1.0.0"})", R"({"linux":[]})") });
    catalogue.setReply ("GearPluginInstaller", { 200, installerBody (catalogue.baseUrl() + "/stall/setup.run") });
    startRunner();
    runner->check();
    ASSERT_TRUE (waitFor (R"({"state":"ready_to_download","version":"1.0.0","url":")" + catalogue.baseUrl() + R"(/stall/setup.run"})"));
    logs::clearCapturedLines();
    runner->download_and_install();
    // The download has started and is held by the stalled reply.
    ASSERT_TRUE (waitForStateStartingWith (R"({"state":"downloading")"));

    // The server holds the download until the stall limit gives it up: had update_auth waited for
    // the download, it would return only then, and the download would end in a logged failure.
    EXPECT_TRUE (runner->update_auth (R"({"access_token":"fresh"})"));
    // The cancel, not the stall limit, must end the download, which puts the offer back at
    // ready_to_download.
    runner->cancel();
    EXPECT_TRUE (waitFor (R"({"state":"ready_to_download","version":"1.0.0","url":")" + catalogue.baseUrl() + R"(/stall/setup.run"})"));
    for (const auto& line : logs::capturedLines())
        EXPECT_EQ (line.text.find ("Error checking for updates"), std::string::npos) << "the download ended by failure, not by the cancel";
}

} // namespace
