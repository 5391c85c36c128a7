/*
 * Checks FileDownloader against a real HTTP server on the loopback address. Each test builds
 * requests through Outcomes, whose callbacks log one line per finished request and collect
 * progress fractions under a mutex. The test then runs the message loop until enough lines arrive
 * and inspects the log, the destination file and the temporary folder. The server's routes let a
 * test choose the body size, leave out the length, fail midway, or hold a response at a gate until
 * release(). The gate is how tests keep a download in flight while they issue more requests or
 * destroy the downloader.
 */
#include "bindings/downloads/FileDownloader.h"

#include "LocalHttpServer.h"
#include "MessageLoop.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{
using revura::DownloadRequest;
using revura::FileDownloader;
using revura::test::LocalHttpServer;
using revura::test::runMessageLoopFor;
using revura::test::runMessageLoopUntil;

/** What the callbacks of a test's requests reported, in the order they reported it. */
class Outcomes
{
public:
    // Builds a request whose success, error and cancel callbacks each add one line prefixed with
    // the tag: tag "a" with error "x" logs "a: x". Progress fractions go to a separate list. The
    // lambdas capture this, so the Outcomes must outlive every downloader it feeds.
    DownloadRequest request (const juce::File& destination, const std::string& url, const std::string& tag)
    {
        return { destination, url,
                 [this, tag] { add (tag + ": success"); },
                 [this, tag] (std::string_view error) { add (tag + ": " + std::string (error)); },
                 [this] (double fraction) { const std::scoped_lock lock (mutex); fractions.push_back (fraction); },
                 [this, tag] { add (tag + ": cancelled"); } };
    }

    // Returns a copy taken under the lock, so a test can inspect it while callbacks keep
    // appending.
    std::vector<std::string> events() const
    {
        const std::scoped_lock lock (mutex);
        return log;
    }

    std::vector<double> progress() const
    {
        const std::scoped_lock lock (mutex);
        return fractions;
    }

    // Runs the message loop until at least count lines are logged and returns what
    // runMessageLoopUntil returns, which the tests assert. A test waiting for its second result
    // passes 2, because the first line is still in the log.
    bool waitFor (std::size_t count)
    {
        return runMessageLoopUntil ([this, count] { return events().size() >= count; });
    }

private:
    void add (std::string event)
    {
        const std::scoped_lock lock (mutex);
        log.push_back (std::move (event));
    }

    // One mutex guards both lists, because the callbacks and the test's reads need not run on the
    // same thread.
    mutable std::mutex mutex;
    std::vector<std::string> log;
    std::vector<double> fractions;
};

class FileDownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The requests go straight to the loopback server, whatever proxy the machine names.
        ::setenv ("no_proxy", "127.0.0.1", 1);
        ::setenv ("NO_PROXY", "127.0.0.1", 1);
    }

    // The name may hold subfolders: "new/sub/file.bin" resolves three levels below the temporary
    // folder.
    juce::File destination (const std::string& name) const { return folder.getFile().getChildFile (juce::String (name)); }

    std::string contentOf (const juce::File& file) const
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        // The bytes are copied with their exact size, so the binary pattern, zero bytes included,
        // compares exactly with patternBytes.
        return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
    }

    /** Every file in the test folder: a temporary file left behind would show here. */
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        // Only files are listed, recursively. Folders made for a destination do not show, but a
        // stray file anywhere below does, as a relative path such as "new/sub/file.bin".
        // sort(false) is case-sensitive and gives a fixed order to compare against.
        for (const auto& file : folder.getFile().findChildFiles (juce::File::findFiles, true))
            names.add (file.getRelativePathFrom (folder.getFile()));
        names.sort (false);
        return names;
    }

    // The server is declared first, so it is destroyed last, after outcomes and folder;
    // downloaders live in test bodies and are gone before any of these.
    LocalHttpServer server;
    revura::test::TemporaryFolder folder;
    Outcomes outcomes;
};

TEST_F (FileDownloaderTest, DownloadsIntoANewFolderAndReportsRisingProgress)
{
    FileDownloader downloader;
    const auto target = destination ("new/sub/file.bin");

    // 200000 bytes with their length announced, so there is a total to report fractions against;
    // none of the target's folders exist yet.
    downloader.download (outcomes.request (target, server.url ("/bytes/200000"), "a"));

    ASSERT_TRUE (outcomes.waitFor (1));
    EXPECT_EQ (outcomes.events(), std::vector<std::string> { "a: success" });
    EXPECT_EQ (contentOf (target), LocalHttpServer::patternBytes (200000));
    EXPECT_EQ (filesInFolder(), juce::StringArray ("new/sub/file.bin"));

    const auto fractions = outcomes.progress();
    // At least two fractions, in non-decreasing order, all within 0 to 1.
    ASSERT_GE (fractions.size(), 2u);
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_GE (fractions.front(), 0.0);
    EXPECT_LE (fractions.back(), 1.0);
}

TEST_F (FileDownloaderTest, UnknownLengthDownloadsWithoutProgress)
{
    FileDownloader downloader;
    const auto target = destination ("chunked.bin");

    // The chunked route announces no length, so there is no total for a fraction.
    downloader.download (outcomes.request (target, server.url ("/chunked/50000"), "a"));

    ASSERT_TRUE (outcomes.waitFor (1));
    EXPECT_EQ (outcomes.events(), std::vector<std::string> { "a: success" });
    EXPECT_EQ (contentOf (target), LocalHttpServer::patternBytes (50000));
    EXPECT_TRUE (outcomes.progress().empty()); // never a negative or infinite fraction
}

TEST_F (FileDownloaderTest, FailuresKeepTheOldFileAndLeaveNoTemporaryFile)
{
    struct Case { const char* path; const char* error; };
    const Case cases[] = {
        { "/missing", "Download failed with status code 404" },
        // All headers arrived (200), then the connection dropped halfway through the body.
        { "/interrupted/100000", "Download failed with status code 200" },
    };

    // Each case gets a fresh Outcomes and downloader and rewrites the target, so no result carries
    // into the next case.
    for (const auto& failure : cases)
    {
        // Declared before the downloader, so it is destroyed after it; the downloader's callbacks
        // point at this Outcomes.
        Outcomes outcome;
        FileDownloader downloader;
        const auto target = destination ("existing.txt");
        ASSERT_TRUE (target.replaceWithText ("old content"));

        downloader.download (outcome.request (target, server.url (failure.path), "a"));

        ASSERT_TRUE (outcome.waitFor (1)) << failure.path;
        EXPECT_EQ (outcome.events(), std::vector<std::string> { std::string ("a: ") + failure.error });
        // Old text kept and no other file present: the partial body never replaced the
        // destination, and nothing temporary remains.
        EXPECT_EQ (target.loadFileAsString(), "old content");
        EXPECT_EQ (filesInFolder(), juce::StringArray ("existing.txt"));
    }
}

TEST_F (FileDownloaderTest, ExistingFileIsReplacedOnSuccess)
{
    FileDownloader downloader;
    const auto target = destination ("existing.bin");
    ASSERT_TRUE (target.replaceWithText ("old content"));

    // Unlike the failure cases, success overwrites "old content" with the 3000 served bytes.
    downloader.download (outcomes.request (target, server.url ("/bytes/3000"), "a"));

    ASSERT_TRUE (outcomes.waitFor (1));
    EXPECT_EQ (contentOf (target), LocalHttpServer::patternBytes (3000));
}

TEST_F (FileDownloaderTest, NoServerIsAnErrorAndTheDestinationStaysFree)
{
    FileDownloader downloader;
    const auto target = destination ("file.bin");
    // Starts a server only to obtain a free port and destroys it at once, so the URL names a
    // loopback port where nothing listens.
    const auto closedPort = [&]
    {
        LocalHttpServer stopped;
        return stopped.url ("/bytes/10");
    }();

    downloader.download (outcomes.request (target, closedPort, "a"));
    ASSERT_TRUE (outcomes.waitFor (1));
    EXPECT_EQ (outcomes.events(), std::vector<std::string> { "a: Download failed with status code -1" });
    // The target did not exist before, and the failed attempt left no file at all.
    EXPECT_TRUE (filesInFolder().isEmpty());

    // Same destination again: the failure must not leave it marked as busy, so b starts its own
    // download and succeeds.
    downloader.download (outcomes.request (target, server.url ("/bytes/10"), "b"));
    ASSERT_TRUE (outcomes.waitFor (2));
    EXPECT_EQ (outcomes.events().back(), "b: success");
}

TEST_F (FileDownloaderTest, FolderThatCannotBeMadeIsAnErrorAtOnce)
{
    FileDownloader downloader;
    const auto blocker = destination ("blocker");
    // A file named blocker sits where the target's parent folder must go, so that folder cannot be
    // created.
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    const auto target = blocker.getChildFile ("file.bin");

    downloader.download (outcomes.request (target, server.url ("/bytes/10"), "a"));

    // No message loop runs between download() and this read, so the error must already be reported
    // when download() returns. The request count of 0 below shows that nothing was sent.
    const auto events = outcomes.events();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_TRUE (events[0].starts_with ("a: Failed to create destination file '" + target.getFullPathName().toStdString()
                                        + "' before downloading. Error: "))
        << events[0];
    EXPECT_EQ (server.requestCount ("/bytes/10"), 0);

    // Nothing was recorded for the destination: the next request starts its own download.
    ASSERT_TRUE (blocker.deleteFile());
    downloader.download (outcomes.request (target, server.url ("/bytes/10"), "b"));
    ASSERT_TRUE (outcomes.waitFor (2));
    EXPECT_EQ (outcomes.events().back(), "b: success");
}

TEST_F (FileDownloaderTest, RequestsForOneDestinationShareTheFirstDownload)
{
    FileDownloader downloader;
    const auto target = destination ("shared.bin");

    // a reaches the gate, its first 1000 bytes already sent, before b and c are issued for the
    // same target with other URLs.
    downloader.download (outcomes.request (target, server.url ("/gated/first/5000"), "a"));
    ASSERT_TRUE (server.waitForGatedRequests (1));
    downloader.download (outcomes.request (target, server.url ("/gated/second/5000"), "b"));
    downloader.download (outcomes.request (target, server.url ("/gated/third/5000"), "c"));
    server.release();

    ASSERT_TRUE (outcomes.waitFor (3));
    EXPECT_EQ (outcomes.events(), (std::vector<std::string> { "a: success", "b: success", "c: success" }));
    // Only a's URL was requested: b and c took their result from a's download, and all three
    // reported in the order they were issued.
    EXPECT_EQ (server.requestCount ("/gated/first/5000"), 1);
    EXPECT_EQ (server.requestCount ("/gated/second/5000"), 0);
    EXPECT_EQ (server.requestCount ("/gated/third/5000"), 0);
    EXPECT_EQ (contentOf (target), LocalHttpServer::patternBytes (5000));
}

TEST_F (FileDownloaderTest, RequestAfterADownloadFinishedStartsANewOne)
{
    FileDownloader downloader;
    const auto target = destination ("again.bin");

    downloader.download (outcomes.request (target, server.url ("/bytes/100"), "a"));

    // Wait without dispatching messages, so the finished download's clean-up is still queued.
    for (int i = 0; i < 1000 && outcomes.events().empty(); ++i)
        juce::Thread::sleep (10);
    // The polling above lasts at most about ten seconds (1000 × 10 ms), and a's success had to
    // arrive without any messages being dispatched.
    ASSERT_EQ (outcomes.events().size(), 1u);

    // The count of 1 for "/bytes/200" below shows that b was not attached to a's finished
    // download, although a's clean-up had not run yet.
    downloader.download (outcomes.request (target, server.url ("/bytes/200"), "b"));
    ASSERT_TRUE (outcomes.waitFor (2));
    EXPECT_EQ (outcomes.events(), (std::vector<std::string> { "a: success", "b: success" }));
    EXPECT_EQ (server.requestCount ("/bytes/200"), 1);
    EXPECT_EQ (contentOf (target), LocalHttpServer::patternBytes (200));
}

TEST_F (FileDownloaderTest, DifferentDestinationsDownloadSideBySide)
{
    FileDownloader downloader;

    // Two different targets, both on gated routes, so neither download can finish before
    // release().
    downloader.download (outcomes.request (destination ("one.bin"), server.url ("/gated/one/4000"), "one"));
    downloader.download (outcomes.request (destination ("two.bin"), server.url ("/gated/two/4000"), "two"));

    // Both are sending at once before either may finish.
    ASSERT_TRUE (server.waitForGatedRequests (2));
    // If the downloads ran one after the other, the wait for two gated requests above would fail
    // after ten seconds.
    server.release();

    ASSERT_TRUE (outcomes.waitFor (2));
    auto events = outcomes.events();
    // Sorted, because two downloads running side by side may finish in either order.
    std::sort (events.begin(), events.end());
    EXPECT_EQ (events, (std::vector<std::string> { "one: success", "two: success" }));
    EXPECT_EQ (contentOf (destination ("one.bin")), LocalHttpServer::patternBytes (4000));
    EXPECT_EQ (contentOf (destination ("two.bin")), LocalHttpServer::patternBytes (4000));
}

TEST_F (FileDownloaderTest, DestructionStopsDownloadsWithoutCallingBackOrLeavingFiles)
{
    const auto target = destination ("never.bin");
    ASSERT_TRUE (target.replaceWithText ("old content"));
    {
        FileDownloader downloader;
        // a and b share one destination and stay gated while the block ends and the downloader is
        // destroyed; the fixture's server keeps the gate closed.
        downloader.download (outcomes.request (target, server.url ("/gated/never/100000"), "a"));
        downloader.download (outcomes.request (target, server.url ("/gated/never/100000"), "b"));
        ASSERT_TRUE (server.waitForGatedRequests (1));
    }

    // Dispatches messages for 100 ms, so any callback the destroyed downloader had posted would
    // arrive and show in the log.
    runMessageLoopFor (std::chrono::milliseconds (100));
    EXPECT_TRUE (outcomes.events().empty());
    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (filesInFolder(), juce::StringArray ("never.bin"));
}

// The caller is the message thread: a server that accepts the connection and then says nothing
// must not hold it up for a moment, and the download fails once the stall limit has passed.
TEST_F (FileDownloaderTest, ASilentServerNeitherHoldsUpTheCallerNorWaitsForEver)
{
    // Limits of a few seconds at most, so the stalled request fails while the test is still
    // running.
    FileDownloader downloader ({ std::chrono::milliseconds (2000), std::chrono::seconds (1) });
    const auto target = destination ("silent.bin");

    // "/silent" withholds even its status line until the gate opens, and only the server's
    // destructor at fixture teardown opens it.
    downloader.download (outcomes.request (target, server.url ("/silent"), "a"));

    // The server holds the request until the test lets it go; the caller is already back.
    ASSERT_TRUE (server.waitForGatedRequests (1));
    // Nothing is logged although the server already holds the request: download() returned without
    // waiting for an answer.
    EXPECT_TRUE (outcomes.events().empty());

    ASSERT_TRUE (outcomes.waitFor (1));
    // The failure arrives while the gate is still closed, so the downloader gave up on its own.
    EXPECT_EQ (outcomes.events(), std::vector<std::string> { "a: Download failed with status code -1" });
    EXPECT_TRUE (filesInFolder().isEmpty());
}

TEST_F (FileDownloaderTest, AServerThatStopsSendingFailsTheDownloadAfterTheStallLimit)
{
    FileDownloader downloader ({ std::chrono::milliseconds (2000), std::chrono::seconds (1) });
    const auto target = destination ("stalled.bin");
    ASSERT_TRUE (target.replaceWithText ("old content"));

    // This route sends status 200, the full length and the first 1000 bytes, then stops. That is
    // why the error below names 200 even though the download fails.
    downloader.download (outcomes.request (target, server.url ("/gated/stalled/100000"), "a"));

    ASSERT_TRUE (outcomes.waitFor (1));
    EXPECT_EQ (outcomes.events(), std::vector<std::string> { "a: Download failed with status code 200" });
    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_EQ (filesInFolder(), juce::StringArray ("stalled.bin"));
}

} // namespace
