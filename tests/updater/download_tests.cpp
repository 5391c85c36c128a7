/*
 * Tests download_and_install_task against a local CatalogueServer. Each test points the fixture's
 * Updater at routes it registers, then checks the file written into a per-test installer folder,
 * the install step's arguments, the Updater state and the captured log. The fixture's install step
 * records each call and moves the Updater to ReadyToRelaunch. run turns a thrown exception into
 * its message, so failures compare as text and an empty string means success. When the fixture is
 * destroyed, the folder is removed together with its per-test parent.
 */
#include "CapturedLog.h"
#include "CatalogueServer.h"
#include "client/HttpRequest.h"
#include "src/dedivu/DownloadInstaller.h"
#include "src/dedivu/UpdaterError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

using namespace dedivu_updater;
using updater_testing::CatalogueServer;
namespace logs = revura::services::testing;
namespace fs = std::filesystem;

namespace
{

struct DownloadFixture : ::testing::Test
{
    std::atomic<bool> released { false }; // lets a reply that stalls before its headers end; outlives the server
    CatalogueServer server;
    // The process id and test name keep runs and tests apart. nested/installer is not created
    // here, so tests see what the download itself creates. The destructor removes the per-test
    // directory two levels up.
    fs::path folder = fs::temp_directory_path() / ("revura-updater-download-" + std::to_string (::getpid()) + "-"
                                                   + ::testing::UnitTest::GetInstance()->current_test_info()->name())
                      / "nested" / "installer";
    // Held by pointer so a test can swap in an Updater with other request settings, as the stall
    // test does.
    std::unique_ptr<Updater> updater = std::make_unique<Updater> (UpdaterConfig { "0.9.0", UpdaterEnvironment::Production, "P", folder.string() });
    std::vector<std::pair<fs::path, std::string>> installs;

    InstallStep recordInstall()
    {
        // Setting ReadyToRelaunch lets tests check the state a successful install leaves; the stop
        // token is ignored.
        return [this] (Updater& u, const fs::path& path, const std::string& version, std::stop_token)
        {
            installs.emplace_back (path, version);
            u.set_state (states::ReadyToRelaunch { version });
        };
    }

    ~DownloadFixture() override { fs::remove_all (folder.parent_path().parent_path()); }

    // An empty result means the task returned; any std::exception becomes its what() text, so
    // expected failures are compared as strings.
    std::string run (const std::string& url, std::stop_token cancel = {})
    {
        try
        {
            download_and_install_task (*updater, "2.0.0", url, cancel, recordInstall());
            return {};
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
    }

    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    static std::string contentOf (const fs::path& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Only an exact whole-line match counts, so the expected text must include the logger's
    // prefix.
    static bool logged (const std::string& text)
    {
        for (const auto& line : logs::capturedLines())
            if (line.text == text)
                return true;
        return false;
    }
};

TEST_F (DownloadFixture, WritesTheInstallerIntoANewFolderThenRunsTheInstallStep)
{
    server.setFile ("Setup Tool.exe", "0123456789"); // the server decodes the escape, the file name keeps it
    // The query and fragment are dropped from the name and %20 is not decoded, so the file lands
    // at Setup%20Tool.exe.
    const auto url = server.baseUrl() + "/files/Setup%20Tool.exe?token=1#x";
    ASSERT_EQ (run (url), "");
    const auto path = folder / "Setup%20Tool.exe";
    EXPECT_EQ (contentOf (path), "0123456789");
    ASSERT_EQ (installs.size(), 1u);
    EXPECT_EQ (installs[0], std::make_pair (path, std::string ("2.0.0")));
    EXPECT_EQ (updater->state(), UpdaterState (states::ReadyToRelaunch { "2.0.0" }));
}

TEST_F (DownloadFixture, PublishesProgressAndPassesEveryChunkThrough)
{
    server.server.Get ("/chunks/i.msi", [] (const httplib::Request&, httplib::Response& response)
    {
        // Announces 10 bytes but writes at most 4 per call: offsets 0, 4 and 8 give 4, 4 and 2
        // bytes, so the download sees three chunks.
        response.set_content_provider (10, "application/octet-stream", [] (std::size_t offset, std::size_t, httplib::DataSink& sink)
        {
            static const std::string body = "abcdefghij";
            const auto size = std::min<std::size_t> (4, body.size() - offset);
            sink.write (body.data() + offset, size);
            return true;
        });
    });
    std::vector<std::string> states;
    // Captures the state at the moment the install step runs, which must be the last progress
    // report.
    auto install = [&] (Updater& u, const fs::path&, const std::string&, std::stop_token) { states.push_back (debugText (u.state())); };
    ASSERT_NO_THROW (download_and_install_task (*updater, "2.0.0", server.baseUrl() + "/chunks/i.msi", {}, install));
    ASSERT_EQ (states.size(), 1u);
    // The last Downloading state counts all 10 of 10 bytes and names the final path, so progress
    // reached the full size before the install step.
    EXPECT_EQ (states[0], "Downloading { version: \"2.0.0\", url: \"" + server.baseUrl() + "/chunks/i.msi\", downloaded_bytes: 10, "
                          "total_bytes: 10, path: \"" + (folder / "i.msi").string() + "\" }");
    EXPECT_EQ (contentOf (folder / "i.msi"), "abcdefghij");
}

TEST_F (DownloadFixture, EmptyAnnouncedBodyGoesStraightToInstall)
{
    // A zero-length body still has to produce an empty file and a call to the install step.
    server.setFile ("empty.exe", "");
    ASSERT_EQ (run (server.baseUrl() + "/files/empty.exe"), "");
    EXPECT_EQ (installs.size(), 1u);
    EXPECT_TRUE (fs::exists (folder / "empty.exe"));
    EXPECT_EQ (fs::file_size (folder / "empty.exe"), 0u);
}

TEST_F (DownloadFixture, RefusedResponsesLeaveNoFileAndLogTheirText)
{
    // A chunked reply carries no Content-Length, which the task refuses before writing anything.
    server.server.Get ("/chunked/c.exe", [] (const httplib::Request&, httplib::Response& response)
    {
        response.set_chunked_content_provider ("application/octet-stream", [] (std::size_t offset, httplib::DataSink& sink)
        {
            if (offset == 0)
                sink.write ("abc", 3);
            else
                sink.done();
            return true;
        });
    });
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/files/missing.exe", "Failed to download file" },
        { "/chunked/c.exe", "Failed to get content length" },
    };
    for (const auto& [path, error] : cases)
    {
        // Cleared per case so each check sees only that download's log lines.
        logs::clearCapturedLines();
        EXPECT_EQ (run (server.baseUrl() + path), error);
        EXPECT_TRUE (logged ("plugin_services::sounds::update_runner: Error checking for updates: " + error)) << error;
        // is_empty throws for a missing path, so this also shows the folder exists after a refusal
        // yet holds no file.
        EXPECT_TRUE (fs::is_empty (folder)) << path;
    }
    EXPECT_TRUE (installs.empty());
}

TEST_F (DownloadFixture, InstallerNamesThatLeaveTheFolderAreRefused)
{
    // Each last segment is .., ., empty or absent. The expected name error, not a connection
    // error, shows the name is checked before any request is sent.
    for (const auto* url : { "http://127.0.0.1:1/files/..", "http://127.0.0.1:1/files/.", "http://127.0.0.1:1/files/",
                             "http://127.0.0.1:1", "mailto:someone@example.test" })
        EXPECT_EQ (run (url), "Unable to extract filename from URL") << url;
    // Percent escapes are not decoded, so %2e%2e stays a plain file name inside the folder.
    EXPECT_EQ (installerPathFor ("/data/installer", "https://h.test/a/%2e%2e"), fs::path ("/data/installer/%2e%2e"));
    EXPECT_FALSE (fs::exists (folder)) << "nothing is created for a refused name";
}

TEST_F (DownloadFixture, CancelAfterTheFirstChunkLeavesTheEarlierInstallerInPlace)
{
    server.setStalledFile ("s.exe", "1234", 8);
    // A complete installer with the same name is already in place, so the test can check that a
    // cancel leaves it untouched.
    fs::create_directories (folder);
    std::ofstream (folder / "s.exe", std::ios::binary) << "complete earlier installer";
    std::stop_source cancel;
    // Subscribed before the download starts so the first Downloading change cannot be missed.
    StateChannel::Receiver receiver = updater->subscribe();
    std::thread canceller ([&]
    {
        receiver.waitForChange(); // the first Downloading state
        cancel.request_stop();
    });
    logs::clearCapturedLines();
    // A cancel comes out as RequestCancelled, not as an error string, so run is not used here.
    EXPECT_THROW (download_and_install_task (*updater, "2.0.0", server.baseUrl() + "/stall/s.exe", cancel.get_token(), recordInstall()),
                  revura::client::RequestCancelled);
    canceller.join();
    EXPECT_EQ (contentOf (folder / "s.exe"), "complete earlier installer");
    // One entry means the partial bytes went to a separate file that the cancel removed, not over
    // s.exe.
    EXPECT_EQ (std::distance (fs::directory_iterator (folder), fs::directory_iterator()), 1) << "the partial download is removed";
    EXPECT_TRUE (installs.empty());
    // A cancel is not logged as an update error.
    for (const auto& line : logs::capturedLines())
        EXPECT_EQ (line.text.find ("Error checking for updates"), std::string::npos);
}

/** An updater whose requests give up after one second below one byte per second. */
std::unique_ptr<Updater> impatientUpdater (const fs::path& folder)
{
    revura::client::CatalogueEndpoints endpoints = revura::client::CatalogueEndpoints::defaults();
    endpoints.transport.lowSpeedTime = std::chrono::seconds (1);
    return std::make_unique<Updater> (UpdaterConfig { "0.9.0", UpdaterEnvironment::Production, "P", folder.string() }, endpoints);
}

TEST_F (DownloadFixture, AServerThatStallsIsGivenUpByTheStallLimit)
{
    // One server sends its headers and a first chunk, then nothing; one only its headers; the
    // last nothing at all.
    server.setStalledFile ("s.exe", "1234", 8);
    // An empty first part means this reply stops right after its headers.
    server.setStalledFile ("headers-only.exe", "", 8);
    server.server.Get ("/stall-head/s.exe", [&] (const httplib::Request&, httplib::Response& response)
    {
        // Polls released so this handler sends no headers until the test lets it go.
        while (! released)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        response.set_content ("late", "application/octet-stream");
    });
    updater = impatientUpdater (folder);
    // A stall mid-body fails while reading. A stall before any body byte, or before the headers,
    // fails as a timeout while sending the request.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/stall/s.exe", "Error reading bytes from response stream" },
        { "/stall/headers-only.exe", "error sending request: Timeout was reached" },
        { "/stall-head/s.exe", "error sending request: Timeout was reached" },
    };
    for (const auto& [path, error] : cases)
        EXPECT_EQ (run (server.baseUrl() + path), error) << path;
    // Set only after the third case, so that handler stays blocked through it, and before teardown
    // so the server's handler thread can return.
    released = true;
    EXPECT_TRUE (installs.empty());
    EXPECT_TRUE (fs::is_empty (folder));
}

TEST_F (DownloadFixture, TwoDownloadsOfOneInstallerNeverMixTheirBytes)
{
    // Both replies alternate small chunks, so bytes of the two downloads interleave in time.
    server.server.Get (R"(/both/(a|b)/i\.run)", [&] (const httplib::Request& request, httplib::Response& response)
    {
        // The captured group picks the fill byte, so each file's origin shows in its content.
        const char fill = request.matches[1].str() == "a" ? 'a' : 'b';
        // 4000 bytes go out as 40 writes of 100 bytes with a 1 ms pause each, so the two replies
        // take at least 40 ms and overlap.
        response.set_content_provider (4000, "application/octet-stream", [fill] (std::size_t, std::size_t, httplib::DataSink& sink)
        {
            const std::string chunk (100, fill);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            // Returning the write result stops the provider once the connection is gone.
            return sink.write (chunk.data(), chunk.size());
        });
    });
    // Shares the installer folder, so both downloads target folder/i.run.
    auto second = std::make_unique<Updater> (UpdaterConfig { "0.9.0", UpdaterEnvironment::Production, "P", folder.string() });
    std::string firstError, secondError;
    std::thread other ([&]
    {
        try
        {
            download_and_install_task (*second, "2.0.0", server.baseUrl() + "/both/b/i.run", {}, [] (Updater&, const fs::path&, const std::string&, std::stop_token) {});
        }
        catch (const std::exception& error)
        {
            secondError = error.what();
        }
    });
    firstError = run (server.baseUrl() + "/both/a/i.run");
    other.join();
    EXPECT_EQ (firstError, "");
    EXPECT_EQ (secondError, "");
    const auto content = contentOf (folder / "i.run");
    // Either download may finish last, but the file must hold one download's bytes whole.
    EXPECT_TRUE (content == std::string (4000, 'a') || content == std::string (4000, 'b')) << "the file mixes two downloads";
    // No temporary file from either download remains.
    EXPECT_EQ (std::distance (fs::directory_iterator (folder), fs::directory_iterator()), 1);
}

} // namespace
