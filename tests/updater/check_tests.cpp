/*
 * Tests the update check against a local CatalogueServer. A real Updater sends its GraphQL
 * requests there, and each test checks the resulting state, the saved install details, the logged
 * error text and the requests the server recorded. Further cases cover version comparison, faulty
 * replies, authorization headers, cancellation, a stall after the headers, URL normalisation, and
 * the UpdateRunner's events from check to download.
 */
#include "CapturedLog.h"
#include "CatalogueServer.h"
#include "client/AbsoluteUrl.h"
#include "client/HttpRequest.h"
#include "src/dedivu/CheckForUpdates.h"

#include <gtest/gtest.h>

using namespace dedivu_updater;
using updater_testing::CatalogueServer;
namespace logs = revura::services::testing;

namespace
{

// One linux install entry. The "Linux" case below shows that the platform key must match exactly.
const std::string linuxDetails = R"({"linux":[{"filename":"Dedivu.vst3","min_version":"1.0.0"}]})";

struct CheckFixture : ::testing::Test
{
    CatalogueServer catalogue;

    // In the Production environment the catalogue goes in the third address. The other two are set
    // to port 1 on the loopback address.
    std::unique_ptr<Updater> makeUpdater (const std::string& version = "0.9.0")
    {
        const auto base = catalogue.baseUrl();
        return std::make_unique<Updater> (UpdaterConfig { version, UpdaterEnvironment::Production, "Revura Plugin Dedivu", "/tmp/x" },
                                          revura::client::CatalogueEndpoints { { "http://127.0.0.1:1", "http://127.0.0.1:1", base } });
    }

    /** Runs one check; the error text, or empty on success. */
    static std::string check (Updater& updater, bool manual = true)
    {
        try
        {
            // check_for_updates_task throws on failure and what() becomes the result, so an empty
            // string means success and any error text is compared whole.
            check_for_updates_task (updater, manual, {});
            return {};
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
    }

    static bool logged (const std::string& text)
    {
        // Only the end of each captured line is compared, so the text needs none of what the log
        // puts before the message.
        for (const auto& line : logs::capturedLines())
            if (line.text.ends_with (text))
                return true;
        return false;
    }
};

TEST_F (CheckFixture, NewerVersionSavesDetailsAndOffersTheNormalisedInstallerAddress)
{
    catalogue.setReply ("GearPlugins", { 200, updater_testing::gearPluginsBody (R"({"linux":"1.0.0"})", linuxDetails) });
    catalogue.setReply ("GearPluginInstaller", { 200, updater_testing::installerBody ("HTTPS://Downloads.Example.TEST") });
    auto updater = makeUpdater();
    ASSERT_EQ (check (*updater), "");
    // The installer address comes back normalised: scheme and host lower-cased, and an empty path
    // turned into "/".
    EXPECT_EQ (updater->state(), UpdaterState (states::ReadyToDownload { "1.0.0", "https://downloads.example.test/" }));
    ASSERT_TRUE (updater->install_details.has_value());
    ASSERT_EQ (updater->install_details->size(), 1u);
    EXPECT_EQ (updater->install_details->front().filename, "Dedivu.vst3");

    const auto requests = catalogue.requests();
    // Two requests, plug-ins and then installer. Only the installer request carries the platform
    // variable.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].operation, "GearPluginInstaller");
    EXPECT_EQ (requests[1].platform, "linux");
    EXPECT_EQ (requests[0].userAgent, "Revura Plugin Dedivu/0.2.0 (linux; x86_64)");
    EXPECT_FALSE (requests[0].hasAuthorization);
}

TEST_F (CheckFixture, VersionComparisonDecidesBetweenUpToDateAndAnOffer)
{
    struct Case { std::string latest, current; bool offered; };
    // Equal or older versions give UpToDate. 1.0.0-beta.1 beats 0.9.0 but not 1.0.0. 1.0.0+1 is
    // offered against 1.0.0. A current version that is not a version, such as "latest", still gets
    // an offer of 0.0.1.
    const std::vector<Case> cases {
        { "0.9.0", "0.9.0", false }, { "0.8.0", "0.9.0", false }, { "1.0.0-beta.1", "0.9.0", true },
        { "1.0.0-beta.1", "1.0.0", false }, { "1.0.0+1", "1.0.0", true }, { "0.0.1", "latest", true },
    };
    catalogue.setReply ("GearPluginInstaller", { 200, updater_testing::installerBody ("https://d.example.test/i.exe") });
    for (const auto& c : cases)
    {
        // A fresh server per case makes its request count start at zero.
        CatalogueServer server;
        server.setReply ("GearPlugins", { 200, updater_testing::gearPluginsBody (R"({"linux":")" + c.latest + R"("})", linuxDetails) });
        server.setReply ("GearPluginInstaller", { 200, updater_testing::installerBody ("https://d.example.test/i.exe") });
        Updater updater (UpdaterConfig { c.current, UpdaterEnvironment::Local, "P", "/tmp/x" },
                         revura::client::CatalogueEndpoints { { server.baseUrl(), "", "" } });
        ASSERT_EQ (check (updater), "") << c.latest;
        if (c.offered)
            EXPECT_EQ (updater.state(), UpdaterState (states::ReadyToDownload { c.latest, "https://d.example.test/i.exe" })) << c.latest;
        else
            EXPECT_EQ (updater.state(), UpdaterState (states::UpToDate {})) << c.latest;
        // An offer also asks for the installer. Without an offer, the check stops after the
        // plug-ins request.
        EXPECT_EQ (server.requests().size(), c.offered ? 2u : 1u) << c.latest;
    }
}

TEST_F (CheckFixture, CatalogueFaultsEndTheCheckWithTheirText)
{
    struct Case { CatalogueServer::Reply plugins; CatalogueServer::Reply installer; std::string error; };
    const auto newer = updater_testing::gearPluginsBody (R"({"linux":"2.0.0"})", linuxDetails);
    const auto good = updater_testing::installerBody ("https://d.example.test/i.exe");
    // Plug-in faults each have their own text: empty list, missing platform key, versions that are
    // not strict semver (leading v, two parts, trailing space), a differently cased details key, a
    // number as version, GraphQL errors echoed as JSON, and missing data. Every installer fault,
    // whether relative url, port out of range, errors only or non-JSON, gives the same text.
    const std::vector<Case> cases {
        { { 200, R"({"data":{"gearPlugins":{"plugins":[]}}})" }, { 200, good }, "Plugin not found in gear plugins" },
        { { 200, updater_testing::gearPluginsBody (R"({"windows":"2.0.0"})", linuxDetails) }, { 200, good }, "No version for current OS" },
        { { 200, updater_testing::gearPluginsBody (R"({"linux":"v2.0.0"})", linuxDetails) }, { 200, good }, "Latest version is not a valid semver" },
        { { 200, updater_testing::gearPluginsBody (R"({"linux":"2.0"})", linuxDetails) }, { 200, good }, "Latest version is not a valid semver" },
        { { 200, updater_testing::gearPluginsBody (R"({"linux":"2.0.0 "})", linuxDetails) }, { 200, good }, "Latest version is not a valid semver" },
        { { 200, updater_testing::gearPluginsBody (R"({"linux":"2.0.0"})", R"({"Linux":[]})") }, { 200, good }, "No install details for current OS" },
        { { 200, updater_testing::gearPluginsBody (R"({"linux":2})", linuxDetails) }, { 200, good }, "failed to deserialize latest_versions" },
        { { 200, R"({"data":{"gearPlugins":{"plugins":[]}},"errors":[{"message":"denied"}]})" }, { 200, good },
          R"(gearPlugins GraphQL errors: [{"message":"denied"}])" },
        { { 200, R"({"errors":[]})" }, { 200, good }, "gearPlugins response missing data" },
        { { 200, newer }, { 200, updater_testing::installerBody ("/relative/i.exe") }, "Unable to get updater url" },
        { { 200, newer }, { 200, updater_testing::installerBody ("https://d.example.test:65536/i.run") }, "Unable to get updater url" },
        { { 200, newer }, { 200, R"({"errors":[{"message":"no installer"}]})" }, "Unable to get updater url" },
        { { 200, newer }, { 200, "not json" }, "Unable to get updater url" },
    };
    for (const auto& c : cases)
    {
        CatalogueServer server;
        server.setReply ("GearPlugins", c.plugins);
        server.setReply ("GearPluginInstaller", c.installer);
        Updater updater (UpdaterConfig { "0.9.0", UpdaterEnvironment::Local, "P", "/tmp/x" },
                         revura::client::CatalogueEndpoints { { server.baseUrl(), "", "" } });
        // Cleared per case, so logged() sees only this check's lines.
        logs::clearCapturedLines();
        EXPECT_EQ (check (updater), c.error);
        EXPECT_TRUE (logged ("Error checking for updates: " + c.error)) << c.error;
        // With no runner involved, the check leaves its Checking state in place after failing.
        EXPECT_EQ (updater.state(), UpdaterState (states::Checking { true })) << "the runner restores the earlier state";
    }
}

TEST_F (CheckFixture, ServerErrorStatusWithValidBodyIsProcessed)
{
    // A 500 status alone does not fail the check: the body is still read, and an equal version
    // gives UpToDate.
    catalogue.setReply ("GearPlugins", { 500, updater_testing::gearPluginsBody (R"({"linux":"0.9.0"})", linuxDetails) });
    auto updater = makeUpdater();
    EXPECT_EQ (check (*updater), "");
    EXPECT_EQ (updater->state(), UpdaterState (states::UpToDate {}));
}

TEST_F (CheckFixture, AccessTokenIsSentOnlyWhileSet)
{
    catalogue.setReply ("GearPlugins", { 200, updater_testing::gearPluginsBody (R"({"linux":"0.9.0"})", linuxDetails) });
    auto updater = makeUpdater();
    // The results of the three checks are ignored; only the recorded headers matter. The token
    // travels as "Bearer <token>" only between set and clear.
    check (*updater);
    updater->api_client.set_access_token ("secret");
    check (*updater);
    updater->api_client.clear_access_token();
    check (*updater);
    const auto requests = catalogue.requests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_FALSE (requests[0].hasAuthorization);
    EXPECT_EQ (requests[1].authorization, "Bearer secret");
    EXPECT_FALSE (requests[2].hasAuthorization);
}

TEST_F (CheckFixture, CancelledRequestThrowsWithoutLogging)
{
    catalogue.setReply ("GearPlugins", { 200, updater_testing::gearPluginsBody (R"({"linux":"0.9.0"})", linuxDetails) });
    auto updater = makeUpdater();
    std::stop_source cancel;
    // Stop is requested before the task starts, so RequestCancelled escapes the task and no error
    // line is written.
    cancel.request_stop();
    logs::clearCapturedLines();
    EXPECT_THROW (check_for_updates_task (*updater, false, cancel.get_token()), revura::client::RequestCancelled);
    EXPECT_FALSE (logged ("Error checking for updates: "));
}

TEST_F (CheckFixture, ACatalogueThatStallsAfterItsHeadersIsGivenUpByTheStallLimit)
{
    // The third field makes this reply stall after its headers.
    catalogue.setReply ("GearPlugins", { 200, updater_testing::gearPluginsBody (R"({"linux":"2.0.0"})", linuxDetails), true });
    revura::client::CatalogueEndpoints endpoints { { "http://127.0.0.1:1", "http://127.0.0.1:1", catalogue.baseUrl() } };
    // The speed is averaged over a few seconds: a limit above the headers' pace gives up within one.
    endpoints.transport.lowSpeedBytes = 1000;
    endpoints.transport.lowSpeedTime = std::chrono::seconds (1);
    Updater updater (UpdaterConfig { "0.9.0", UpdaterEnvironment::Production, "Revura Plugin Dedivu", "/tmp/x" }, endpoints);
    logs::clearCapturedLines();
    EXPECT_EQ (check (updater), "error sending request: Timeout was reached");
    EXPECT_TRUE (logged ("Error checking for updates: error sending request: Timeout was reached"));
}

TEST (AbsoluteUrl, NormalisesOrRefuses)
{
    // Accepted addresses get scheme and host lower-cased, the default port dropped (0443
    // included), an empty path made "/", and outer white space trimmed. Spaces, quotes and angle
    // brackets are percent-encoded, non-ASCII characters become percent-encoded UTF-8 bytes,
    // existing escapes stay, backslash reads as slash, and tab and newline are dropped. Relative
    // addresses, no host, spaces or non-ASCII in the host, and ports above 65535 are refused.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "HTTPS://Example.COM", "https://example.com/" },
        { "https://example.com:443/a/B?x=Y#z", "https://example.com/a/B?x=Y#z" },
        { "http://example.com:8080", "http://example.com:8080/" },
        { "  https://example.com/i.exe\n", "https://example.com/i.exe" },
        { "/relative/i.exe", std::nullopt },
        { "i.exe", std::nullopt },
        { "https://", std::nullopt },
        { "https://exa mple.com/", std::nullopt },
        { "https://example.com:99999999/", std::nullopt },
        { "https://example.com:65536/i.run", std::nullopt },
        { "https://example.com:65535/i.run", "https://example.com:65535/i.run" },
        { "https://example.com:0443/i.run", "https://example.com/i.run" },
        { "https://example.com/My Setup/Dédivu 1.0.tar.gz?v=a b#c d", "https://example.com/My%20Setup/D%C3%A9divu%201.0.tar.gz?v=a%20b#c%20d" },
        { "https://example.com/a%20b/<c>\"d\"", "https://example.com/a%20b/%3Cc%3E%22d%22" },
        { "https://example.com/a\\b\t/c\n", "https://example.com/a/b/c" },
        { "https://ex\xC3\xA4mple.com/", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (revura::client::parseAbsoluteUrl (text), expected) << text;
}

} // namespace

#include "src/dedivu/CatalogueUpdateTasks.h"
#include "src/dedivu/UpdateRunner.h"

namespace
{

TEST_F (CheckFixture, RunnerCarriesCredentialsAndFallsBackWhenTheInstallerCannotStart)
{
    catalogue.setReply ("GearPlugins", { 200, updater_testing::gearPluginsBody (R"({"linux":"1.0.0"})", linuxDetails) });
    catalogue.setReply ("GearPluginInstaller", { 200, updater_testing::installerBody (catalogue.baseUrl() + "/files/i.exe") });
    catalogue.setFile ("i.exe", "MZ");
    // A per-process folder name keeps concurrent test processes apart; the runner downloads into
    // it.
    const auto folder = std::filesystem::temp_directory_path() / ("revura-updater-runner-" + std::to_string (::getpid()));

    std::mutex lock;
    std::condition_variable changed;
    std::string latest;
    // Only the latest payload is kept, and waitFor waits up to ten seconds for exactly that JSON.
    // A state overwritten before the wait looks is never seen.
    auto handler = std::make_shared<EventHandler> ([&] (std::string, std::string payload)
    {
        std::lock_guard guard (lock);
        latest = std::move (payload);
        changed.notify_all();
    });
    auto waitFor = [&] (const std::string& json)
    {
        std::unique_lock guard (lock);
        return changed.wait_for (guard, std::chrono::seconds (10), [&] { return latest == json; });
    };

    UpdateRunner runner (UpdaterConfig { "0.9.0", UpdaterEnvironment::Production, "Revura Plugin Dedivu", folder.string() },
                         handler, std::make_unique<CatalogueUpdateTasks>(),
                         revura::client::CatalogueEndpoints { { "http://127.0.0.1:1", "http://127.0.0.1:1", catalogue.baseUrl() } });
    // Accepted credentials return true and make the next check send "Bearer tok" on both of its
    // requests.
    EXPECT_TRUE (runner.update_auth (R"({"access_token":"tok"})"));
    runner.check();
    const auto url = catalogue.baseUrl() + "/files/i.exe";
    ASSERT_TRUE (waitFor (R"({"state":"ready_to_download","version":"1.0.0","url":")" + url + R"("})"));
    // The download ends in ready_to_install, with the file stored in folder under the URL's last
    // path segment.
    runner.download_and_install();
    const auto path = (folder / "i.exe").string();
    EXPECT_TRUE (waitFor (R"({"state":"ready_to_install","version":"1.0.0","path":")" + path + R"("})"));
    // Text that is not JSON returns false, and, as requests 2 and 3 show, the next check sends no
    // Authorization header.
    EXPECT_FALSE (runner.update_auth ("not json"));
    runner.check();
    runner.update_auth ("still not json");
    ASSERT_TRUE (waitFor (R"({"state":"ready_to_download","version":"1.0.0","url":")" + url + R"("})"));

    const auto requests = catalogue.requests();
    ASSERT_EQ (requests.size(), 4u); // two checks, each asking for the plug-ins and the installer
    EXPECT_EQ (requests[0].authorization, "Bearer tok");
    EXPECT_EQ (requests[1].authorization, "Bearer tok");
    EXPECT_FALSE (requests[2].hasAuthorization);
    EXPECT_FALSE (requests[3].hasAuthorization);
    std::filesystem::remove_all (folder);
}

} // namespace
